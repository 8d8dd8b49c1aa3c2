// The workspace tree. Folders are listed when first opened, one listFiles per
// folder, so a large workspace costs nothing until it is browsed; "Refresh"
// lists the open folders again. Entries are shown folders first, by name.
import { baseName, button, confirmBox, errorText, folderPart, h, inlineInput } from "./ui.js";

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

export function sortEntries(files) {
  return [...files].sort((a, b) => {
    const fa = a.type === "folder" ? 0 : 1;
    const fb = b.type === "folder" ? 0 : 1;
    return fa - fb || collator.compare(a.name, b.name) || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0);
  });
}

export class Explorer {
  constructor(container, { bridge, log, status, onOpenFile, onRenamed, onDeleted, onOpenFolder }) {
    this.bridge = bridge;
    this.log = log;
    this.status = status;
    this.onOpenFile = onOpenFile;
    this.onRenamed = onRenamed;
    this.onDeleted = onDeleted;
    this.onOpenFolder = onOpenFolder;
    this.root = null; // the workspace folder
    this.nodes = new Map(); // path -> node
    this.selected = null;

    this.titleEl = h("span", { class: "explorer-title", "data-role": "workspace-name" }, "No folder");
    const actions = h(
      "span",
      { class: "explorer-actions" },
      button("+", () => this.newFile(), { title: "New file", "data-role": "new-file" }),
      button("▣", () => this.newFolder(), { title: "New folder", "data-role": "new-folder" }),
      button("⟳", () => this.refresh(), { title: "Refresh", "data-role": "refresh-tree" }),
    );
    this.treeEl = h("div", { class: "tree", role: "tree", tabindex: 0, "data-role": "tree" });
    this.placeholder = h(
      "div",
      { class: "tree-empty" },
      h("p", {}, "No folder is open."),
      button("Open Folder", () => this.onOpenFolder(), { class: "primary", "data-role": "open-folder-empty" }),
    );
    this.treeEl.append(this.placeholder);
    this.treeEl.addEventListener("keydown", (e) => this.onKey(e));
    container.append(h("div", { class: "panel-head" }, this.titleEl, actions), this.treeEl);
  }

  async setRoot(path) {
    this.root = path;
    this.nodes.clear();
    this.selected = null;
    this.titleEl.textContent = baseName(path.replace(/\/+$/, "")) || path;
    this.titleEl.title = path;
    this.treeEl.replaceChildren();
    const node = this.makeNode({ name: this.titleEl.textContent, type: "folder", path }, 0, true);
    this.treeEl.append(node.el);
    await this.expand(node);
  }

  makeNode(entry, depth, isRoot = false) {
    const node = { ...entry, depth, isRoot, expanded: false, loaded: false };
    node.labelEl = h("span", { class: "tree-label" }, entry.name);
    node.rowEl = h(
      "div",
      {
        class: `tree-row ${entry.type}`,
        role: "treeitem",
        style: `padding-left:${6 + depth * 14}px`,
        dataset: { path: entry.path, type: entry.type, name: entry.name },
        onclick: () => this.activate(node),
        ondblclick: (e) => {
          if (!isRoot) {
            e.preventDefault();
            this.rename(node);
          }
        },
      },
      h("span", { class: "twisty" }, entry.type === "folder" ? "▸" : ""),
      h("span", { class: `icon ${entry.type}` }),
      node.labelEl,
      isRoot
        ? null
        : h(
            "span",
            { class: "row-actions" },
            button("✎", (e) => {
              e.stopPropagation();
              this.rename(node);
            }, { title: "Rename", "data-role": "rename" }),
            button("✕", (e) => {
              e.stopPropagation();
              this.remove(node);
            }, { title: "Delete", "data-role": "delete" }),
          ),
    );
    node.childrenEl = h("div", { class: "tree-children", role: "group", hidden: true });
    node.el = h("div", { class: "tree-node" }, node.rowEl, node.childrenEl);
    this.nodes.set(entry.path, node);
    return node;
  }

  select(node) {
    if (this.selected) this.selected.rowEl.classList.remove("selected");
    this.selected = node;
    if (node) node.rowEl.classList.add("selected");
  }

  activate(node) {
    this.select(node);
    if (node.type === "folder") {
      if (node.expanded && !node.isRoot) this.collapse(node);
      else this.expand(node);
    } else {
      this.onOpenFile(node.path);
    }
  }

  collapse(node) {
    node.expanded = false;
    node.childrenEl.hidden = true;
    node.rowEl.classList.remove("open");
  }

  async expand(node) {
    node.expanded = true;
    node.rowEl.classList.add("open");
    node.childrenEl.hidden = false;
    if (!node.loaded) await this.load(node);
  }

  async load(node) {
    let reply;
    try {
      reply = await this.bridge.call("listFiles", node.path);
    } catch (e) {
      reply = { success: false, error: errorText(e) };
    }
    if (!reply || reply.success !== true || !Array.isArray(reply.files)) {
      const msg = (reply && reply.error) || "unknown failure";
      node.childrenEl.replaceChildren(h("div", { class: "tree-error", style: `padding-left:${20 + node.depth * 14}px` }, msg));
      this.status(`Cannot list ${node.path}: ${msg}`, true);
      return;
    }
    // Forget what was below: entries may have gone or been renamed outside.
    for (const p of [...this.nodes.keys()]) if (p !== node.path && isBelow(p, node.path)) this.nodes.delete(p);
    const expandedBefore = node.openPaths || new Set();
    const kids = sortEntries(reply.files).map((f) => this.makeNode(f, node.depth + 1));
    node.childrenEl.replaceChildren(...kids.map((k) => k.el));
    node.loaded = true;
    if (node.isRoot && kids.length === 0) node.childrenEl.append(h("div", { class: "tree-empty-folder", style: "padding-left:20px" }, "(empty folder)"));
    await Promise.all(kids.filter((k) => expandedBefore.has(k.path)).map((k) => this.expand(k)));
  }

  async refresh(node = this.rootNode()) {
    if (!node) return;
    node.openPaths = new Set([...this.nodes.values()].filter((n) => n.expanded && n !== node).map((n) => n.path));
    const selectedPath = this.selected && this.selected.path;
    node.loaded = false;
    if (node.expanded) await this.load(node);
    node.openPaths = null;
    if (selectedPath && this.nodes.has(selectedPath)) this.select(this.nodes.get(selectedPath));
  }

  rootNode() {
    return this.root === null ? null : this.nodes.get(this.root);
  }

  // Where a new entry goes: the selected folder, the folder of the selected
  // file, or the workspace itself.
  targetFolder() {
    const s = this.selected;
    if (!s) return this.rootNode();
    if (s.type === "folder") return s;
    return this.nodes.get(folderPart(s.path)) || this.rootNode();
  }

  async newFile() {
    const folder = this.targetFolder();
    if (!folder) {
      this.status("Open a folder first", true);
      return;
    }
    await this.expand(folder);
    const slot = h("div", { class: "tree-row file", style: `padding-left:${6 + (folder.depth + 1) * 14}px` });
    folder.childrenEl.prepend(slot);
    const name = await inlineInput(slot, { placeholder: "file name" });
    slot.remove();
    if (!name) return;
    let reply;
    try {
      reply = await this.bridge.call("makeFile", folder.path, name);
    } catch (e) {
      reply = { success: false, message: errorText(e) };
    }
    if (!reply || reply.success !== true) {
      this.status(`Cannot create ${name}: ${(reply && reply.message) || "unknown failure"}`, true);
      return;
    }
    this.log("explorer: new file", `${folder.path}/${name}`);
    await this.refresh(folder);
    const made = [...this.nodes.values()].find((n) => n.depth === folder.depth + 1 && n.name === name && isBelow(n.path, folder.path));
    if (made) {
      this.select(made);
      this.onOpenFile(made.path);
    }
  }

  async newFolder() {
    const folder = this.targetFolder();
    if (!folder) {
      this.status("Open a folder first", true);
      return;
    }
    let reply;
    try {
      reply = await this.bridge.call("makeNewFolder", folder.path);
    } catch (e) {
      reply = { success: false, message: errorText(e) };
    }
    if (!reply || reply.success !== true) {
      this.status(`Cannot create a folder in ${folder.path}: ${(reply && reply.message) || "unknown failure"}`, true);
      return;
    }
    this.log("explorer: new folder", folder.path);
    await this.expand(folder);
    await this.refresh(folder);
    // The backend always names it NewFolder: offer the rename at once.
    const made = [...this.nodes.values()].find((n) => n.depth === folder.depth + 1 && n.name === "NewFolder" && n.type === "folder");
    if (made) {
      this.select(made);
      await this.rename(made);
    }
  }

  async rename(node) {
    if (node.isRoot) return;
    const newName = await inlineInput(node.labelEl, { value: node.name, selectStem: node.type === "file" });
    if (!newName || newName === node.name) return;
    if (newName.includes("/")) {
      this.status("A name cannot hold a '/'", true);
      return;
    }
    let reply;
    try {
      reply = await this.bridge.call("renameFile", newName, node.path);
    } catch (e) {
      reply = { success: false, message: errorText(e) };
    }
    if (!reply || reply.success !== true) {
      this.status(`Cannot rename ${node.name}: ${(reply && reply.message) || "unknown failure"}`, true);
      return;
    }
    this.log("explorer: rename", `${node.path} -> ${reply.newPath}`);
    this.onRenamed(node.path, reply.newPath);
    const parent = this.nodes.get(folderPart(node.path)) || this.rootNode();
    await this.refresh(parent);
    const moved = this.nodes.get(reply.newPath);
    if (moved) this.select(moved);
    this.status(`Renamed to ${newName}`);
  }

  async remove(node) {
    if (node.isRoot) return;
    const what = node.type === "folder" ? `the folder ${node.name} and everything in it` : node.name;
    const ok = await confirmBox(`Delete ${what}? This cannot be undone.`, { okText: "Delete", danger: true });
    if (!ok) return;
    let reply;
    try {
      reply = await this.bridge.call("deleteFile", node.path);
    } catch (e) {
      reply = { success: false, message: errorText(e) };
    }
    if (!reply || reply.success !== true) {
      this.status(`Cannot delete ${node.name}: ${(reply && reply.message) || "unknown failure"}`, true);
      // Part of a tree may be gone even so.
      await this.refresh(this.nodes.get(folderPart(node.path)) || this.rootNode());
      return;
    }
    this.log("explorer: delete", node.path);
    this.onDeleted(node.path);
    if (this.selected === node) this.select(null);
    await this.refresh(this.nodes.get(folderPart(node.path)) || this.rootNode());
    this.status(`Deleted ${node.name}`);
  }

  onKey(e) {
    const node = this.selected;
    if (!node) return;
    if (e.key === "F2") {
      e.preventDefault();
      this.rename(node);
    } else if (e.key === "Delete") {
      e.preventDefault();
      this.remove(node);
    } else if (e.key === "Enter") {
      e.preventDefault();
      this.activate(node);
    }
  }
}

function isBelow(path, folder) {
  return path.startsWith(folder.endsWith("/") ? folder : `${folder}/`);
}
