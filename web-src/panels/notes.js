// The notes and dictionaries panel: the two folders' files, their whole text in
// the editor, and the entry view that works through the entry commands.
import "./panels.css";
import { confirmBox, errorText, h, inlineInput } from "../ui.js";
import { noteNamesInText, showValue, statusMessage } from "./notes-text.js";

const KINDS = {
  note: { title: "Notes", one: "note", folder: "NFOLDER", list: "listNotes", listKey: "Notes", create: "newNote", save: "saveNote" },
  dict: { title: "Dictionaries", one: "dictionary", folder: "DFOLDER", list: "listDict", listKey: "Dict", create: "newDict", save: "saveDict" },
};

export function mountNotes(container, app) {
  const { bridge } = app;
  const status = h("div", { class: "wb-status", role: "status" });
  const say = (text, kind = "") => {
    status.textContent = text;
    status.dataset.kind = kind;
  };
  const failed = (error) => say(errorText(error), "error");

  // One record per file, shared with the editor tabs, so that a rename reaches
  // a tab's save as well.
  const files = { note: new Map(), dict: new Map() };
  let current = null; // the record shown in the entry view

  const quit = h("button", { type: "button", class: "wb-quit", title: "Close Wirebench", "data-role": "quit" }, "Quit");
  quit.addEventListener("click", () => {
    say("Closing…");
    // The backend ends without answering this call; the page closes on closewindow.
    bridge.call("idecmds", "sys", "clossApp").catch(() => {});
  });

  const sections = {};
  for (const [kind, info] of Object.entries(KINDS)) {
    const name = h("input", { type: "text", name: `new-${kind}`, placeholder: `New ${info.one} name`, spellcheck: "false" });
    const create = h("button", { type: "button", class: "wb-create" }, "New");
    const refresh = h("button", { type: "button", title: "Refresh" }, "↻");
    const list = h("ul", { class: "wb-files" });
    sections[kind] = { list, name };
    create.addEventListener("click", () => createFile(kind, name.value));
    name.addEventListener("keydown", (event) => event.key === "Enter" && createFile(kind, name.value));
    refresh.addEventListener("click", () => listFiles(kind));
    container.append(h("section", { class: `wb-notes-${kind}` }, h("h3", {}, info.title, " ", refresh), h("div", { class: "wb-row" }, name, create), list));
  }
  const entries = h("section", { class: "wb-entries", hidden: true });
  container.classList.add("wb-notes");
  container.prepend(h("div", { class: "wb-row wb-notes-top" }, quit));
  container.append(status, entries);

  // ---- the folders -----------------------------------------------------------
  async function listFiles(kind) {
    const info = KINDS[kind];
    try {
      const reply = await bridge.call(info.list);
      if (!reply?.success) throw new Error(reply?.error ?? `Listing the ${info.title.toLowerCase()} failed`);
      const seen = new Map();
      for (const { name, path } of reply[info.listKey]) {
        const record = files[kind].get(name) ?? { kind, name, path };
        record.path = path;
        seen.set(name, record);
      }
      files[kind] = seen;
      sections[kind].list.replaceChildren(...[...seen.values()].map(fileItem));
    } catch (error) {
      failed(error);
    }
  }

  function fileItem(record) {
    const open = h("button", { type: "button", class: "wb-file-name", title: "Show entries", "data-role": "open-entries" }, record.name);
    open.addEventListener("click", () => showEntries(record));
    const edit = h("button", { type: "button", title: "Edit the whole text", "data-role": "edit-text" }, "Text");
    edit.addEventListener("click", () => editText(record));
    const rename = h("button", { type: "button", "data-role": "rename" }, "Rename");
    const item = h("li", { class: "wb-file", "data-name": record.name }, open, edit, rename, deleteButton(record));
    rename.addEventListener("click", () => renameFile(record, item));
    return item;
  }

  async function createFile(kind, fileName) {
    const info = KINDS[kind];
    if (!fileName) return say("No file name provided", "error");
    // Creating writes the starter text over whatever the name held.
    if (files[kind].has(fileName)) return say(`A ${info.one} named "${fileName}" already exists`, "error");
    try {
      const reply = await bridge.call(info.create, fileName);
      if (!reply?.success) throw new Error(reply?.error ?? "Creating failed");
      sections[kind].name.value = "";
      say(`Created ${info.one} "${fileName}"`, "done");
      await listFiles(kind);
    } catch (error) {
      failed(error);
    }
  }

  async function renameFile(record, item) {
    const newName = await inlineInput(item, { value: record.name });
    if (!newName || newName === record.name) return;
    if (files[record.kind].has(newName)) return say(`"${newName}" already exists`, "error");
    try {
      const reply = await bridge.call("renameFile", newName, KINDS[record.kind].folder, record.name);
      if (!reply?.success) throw new Error(reply?.message ?? "Renaming failed");
      files[record.kind].delete(record.name);
      record.name = newName;
      record.path = reply.newPath;
      files[record.kind].set(newName, record);
      say(`Renamed to "${newName}"`, "done");
      if (current === record) renderHeader();
    } catch (error) {
      failed(error);
    }
    await listFiles(record.kind);
  }

  function deleteButton(record) {
    const button = h("button", { type: "button", class: "wb-delete", "data-role": "delete" }, "Delete");
    button.addEventListener("click", () => deleteFile(record));
    return button;
  }

  async function deleteFile(record) {
    const sure = await confirmBox(`Delete the ${KINDS[record.kind].one} "${record.name}"? This cannot be undone.`, { okText: "Delete", danger: true });
    if (!sure) return;
    if (await entryCommand(record, "delete")) {
      say(`Deleted "${record.name}"`, "done");
      if (current === record) closeEntries();
    }
    await listFiles(record.kind);
  }

  async function editText(record) {
    try {
      const reply = await bridge.call("loadFile", record.path);
      if (!reply?.success) throw new Error(reply?.message ?? "Reading failed");
      app.openEditorTab({
        title: record.name,
        path: record.path,
        text: reply.content,
        language: "yaml",
        save: async (text) => {
          const saved = await bridge.call(KINDS[record.kind].save, record.name, text);
          if (!saved?.success) throw new Error(saved?.w ?? "Saving failed");
          if (current === record) showEntries(record);
        },
      });
    } catch (error) {
      failed(error);
    }
  }

  // ---- the entry view --------------------------------------------------------
  // Runs one entry command on the record's file; a code other than 1 is told to
  // the user and gives null.
  async function entryCommand(record, method, ...args) {
    try {
      const reply = await bridge.call("idecmds", record.kind, method, record.name, ...args);
      const problem = statusMessage(reply);
      if (problem) {
        say(problem, reply?.success === 4 ? "" : "error");
        return null;
      }
      return reply;
    } catch (error) {
      failed(error);
      return null;
    }
  }

  const header = h("h3");
  const body = h("div", { class: "wb-entry-body" });
  const form = h("div", { class: "wb-row wb-entry-form" });
  const editWhole = h("button", { type: "button" }, "Text");
  const clearAll = h("button", { type: "button", class: "wb-clear-all" }, "Clear all");
  const closeView = h("button", { type: "button", title: "Close" }, "×");
  const viewDelete = h("span");
  entries.append(h("div", { class: "wb-row" }, header, editWhole, clearAll, viewDelete, closeView), body, form);
  editWhole.addEventListener("click", () => current && editText(current));
  closeView.addEventListener("click", closeEntries);
  clearAll.addEventListener("click", async () => {
    if (current && (await entryCommand(current, "clearAll"))) {
      say(`Emptied "${current.name}"`, "done");
      showEntries(current);
    }
  });

  function renderHeader() {
    header.textContent = `${KINDS[current.kind].one}: ${current.name}`;
    viewDelete.replaceChildren(deleteButton(current));
  }

  function closeEntries() {
    current = null;
    entries.hidden = true;
  }

  async function showEntries(record) {
    current = record;
    entries.hidden = false;
    entries.dataset.kind = record.kind;
    renderHeader();
    if (record.kind === "note") await showNote(record);
    else await showDict(record);
  }

  // A note pull answers with every entry of the file, but only when asked for a
  // name that is there; the file's text tells which names to ask for.
  async function pullNote(record, hints) {
    for (const name of [...new Set(hints)].slice(0, 5)) {
      const reply = await bridge.call("idecmds", "note", "pull", record.name, name);
      if (reply?.success !== 4) return reply;
    }
    return { success: 4 };
  }

  async function showNote(record, hints = []) {
    const nameField = h("input", { type: "text", name: "entry-name", placeholder: "Name", spellcheck: "false" });
    const contentField = h("textarea", { name: "entry-content", placeholder: "Content", rows: 2 });
    const add = h("button", { type: "button", class: "wb-add" }, "Add");
    add.addEventListener("click", async () => {
      const name = nameField.value;
      if (!name) return say("Enter a name for the entry", "error");
      if (await entryCommand(record, "push", name, contentField.value)) {
        say(`Added "${name}"`, "done");
        showNote(record, [name]);
      }
    });
    form.replaceChildren(nameField, contentField, add);

    let reply;
    try {
      const text = await bridge.call("loadFile", record.path);
      const inText = text?.success ? noteNamesInText(text.content) : [];
      reply = await pullNote(record, [...hints, ...inText, ""]);
    } catch (error) {
      body.replaceChildren();
      return failed(error);
    }
    if (current !== record) return;
    if (reply.success === 4) {
      body.replaceChildren(h("p", { class: "wb-empty" }, "No entries yet"));
      return;
    }
    const problem = statusMessage(reply);
    if (problem) {
      body.replaceChildren(h("p", { class: "wb-problem" }, problem));
      return say(problem, "error");
    }
    const [names, contents] = [reply.a, reply.b];
    // Removing goes by name and takes the first entry of it, so only that row offers it.
    const named = new Set();
    const rows = names.map((name, i) => {
      const content = h("td", { class: "wb-content" }, showValue(contents[i]));
      if (named.has(name)) return h("tr", {}, h("td", {}, showValue(name)), content, h("td"));
      named.add(name);
      const remove = h("button", { type: "button", class: "wb-remove" }, "Remove");
      remove.addEventListener("click", async () => {
        if (await entryCommand(record, "clear", name)) {
          say(`Removed "${name}"`, "done");
          const rest = names.slice();
          rest.splice(rest.indexOf(name), 1);
          showNote(record, rest);
        }
      });
      return h("tr", {}, h("td", {}, showValue(name)), content, h("td", {}, remove));
    });
    body.replaceChildren(h("table", { class: "wb-entry-table" }, h("tr", {}, h("th", {}, "Name"), h("th", {}, "Content"), h("th")), ...rows));
  }

  async function showDict(record) {
    const word = h("input", { type: "text", name: "entry-word", placeholder: "Word", spellcheck: "false" });
    const description = h("input", { type: "text", name: "entry-description", placeholder: "Description" });
    const set = h("button", { type: "button", class: "wb-add" }, "Add / update");
    set.addEventListener("click", async () => {
      if (!word.value) return say("Enter a word", "error");
      if (await entryCommand(record, "push", word.value, description.value)) {
        say(`Saved "${word.value}"`, "done");
        showDict(record);
      }
    });
    form.replaceChildren(word, description, set);

    const reply = await entryCommand(record, "pull");
    if (current !== record) return;
    if (!reply) return body.replaceChildren(h("p", { class: "wb-problem" }, status.textContent));
    const value = reply.a;
    if (value === null || typeof value !== "object" || Array.isArray(value)) {
      // Still free text (the starter text, say): entries need an empty file first.
      body.replaceChildren(h("p", { class: "wb-problem" }, "Not a word list yet; Clear all to start one. It holds: ", h("code", {}, showValue(value))));
      return;
    }
    const rows = Object.entries(value).map(([key, text]) => {
      const edit = h("button", { type: "button", class: "wb-edit" }, "Edit");
      edit.addEventListener("click", () => {
        word.value = key;
        description.value = showValue(text);
        description.focus();
      });
      const clear = h("button", { type: "button", class: "wb-remove" }, "Clear");
      clear.addEventListener("click", async () => {
        if (await entryCommand(record, "clear", key)) {
          say(`Cleared "${key}"`, "done");
          showDict(record);
        }
      });
      return h("tr", {}, h("td", {}, key), h("td", { class: "wb-content" }, showValue(text)), h("td", {}, edit, clear));
    });
    if (!rows.length) return body.replaceChildren(h("p", { class: "wb-empty" }, "No words yet"));
    body.replaceChildren(h("table", { class: "wb-entry-table" }, h("tr", {}, h("th", {}, "Word"), h("th", {}, "Description"), h("th")), ...rows));
  }

  listFiles("note");
  listFiles("dict");
  return { listFiles, showEntries };
}
