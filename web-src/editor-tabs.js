// The centre of the workbench: tabs holding CodeMirror editors (files of the
// workspace, or texts that a panel hands over with its own save) and plain
// views (settings, pictures). Each tab keeps the document as last saved, so the
// unsaved mark clears again when an edit is undone.
import { EditorView, basicSetup } from "codemirror";
import { indentWithTab, isolateHistory } from "@codemirror/commands";
import { cpp } from "@codemirror/lang-cpp";
import { css } from "@codemirror/lang-css";
import { go } from "@codemirror/lang-go";
import { html } from "@codemirror/lang-html";
import { java } from "@codemirror/lang-java";
import { javascript } from "@codemirror/lang-javascript";
import { json } from "@codemirror/lang-json";
import { markdown } from "@codemirror/lang-markdown";
import { python } from "@codemirror/lang-python";
import { rust } from "@codemirror/lang-rust";
import { yaml } from "@codemirror/lang-yaml";
import { StreamLanguage, indentUnit } from "@codemirror/language";
import { shell } from "@codemirror/legacy-modes/mode/shell";
import { Compartment, EditorState } from "@codemirror/state";
import { oneDark } from "@codemirror/theme-one-dark";
import { keymap } from "@codemirror/view";
import { baseName, button, confirmBox, errorText, h } from "./ui.js";

// Keyed by the language ids that readFile answers with; anything unknown is
// plain text.
const LANGUAGES = {
  python: () => python(),
  javascript: () => javascript(),
  typescript: () => javascript({ typescript: true }),
  java: () => java(),
  c: () => cpp(),
  cpp: () => cpp(),
  html: () => html(),
  css: () => css(),
  json: () => json(),
  rust: () => rust(),
  go: () => go(),
  shell: () => StreamLanguage.define(shell),
  yaml: () => yaml(),
  markdown: () => markdown(),
};

export function languageSupport(id) {
  const make = LANGUAGES[id];
  return make ? make() : [];
}

export class EditorTabs {
  constructor({ tabsEl, viewsEl, bridge, log, status, settings }) {
    this.tabsEl = tabsEl;
    this.viewsEl = viewsEl;
    this.bridge = bridge;
    this.log = log;
    this.status = status;
    this.settings = settings || {};
    this.tabs = [];
    this.active = null;
    this.nextKey = 1;
    this.onChange = () => {};
    this.emptyEl = viewsEl.querySelector(".empty-editor");
  }

  find(key) {
    return this.tabs.find((t) => t.key === key);
  }

  activeTab() {
    return this.active;
  }

  // Opens a workspace file, or brings its tab forward when it is open already.
  async openFile(path) {
    const key = `file:${path}`;
    const open = this.find(key);
    if (open) {
      this.activate(open);
      return open;
    }
    let reply;
    try {
      reply = await this.bridge.call("readFile", path, baseName(path));
    } catch (e) {
      reply = { success: false, error: errorText(e) };
    }
    if (!reply || reply.success !== true) {
      const msg = reply && reply.error ? reply.error : "unknown failure";
      this.status(`Cannot open ${path}: ${msg}`, true);
      this.log("editor: open failed", `${path}: ${msg}`, true);
      return null;
    }
    // Two clicks in a row may both have waited for the read.
    if (this.find(key)) return this.activate(this.find(key));
    this.log("editor: open", path);
    return this.openText({
      key,
      title: baseName(path),
      path,
      text: reply.content,
      language: reply.language,
      save: (text) => this.saveToFile(path, text),
    });
  }

  async saveToFile(path, text) {
    const reply = await this.bridge.call("saveFile", text, path);
    if (!reply || reply.success !== true) throw new Error((reply && reply.message) || "save failed");
  }

  // A text in an editor tab whose save goes through `save(text)`.
  openText({ key, title, path = "", text = "", language = "text", save = null }) {
    key = key || `text:${path || title}:${this.nextKey++}`;
    const existing = this.find(key);
    if (existing) return this.activate(existing);
    const tab = { key, kind: "text", title, path, language, save, dirty: false };
    const langSlot = new Compartment();
    tab.langSlot = langSlot;
    const tabSize = Number(this.settings.tabSize) > 0 ? Number(this.settings.tabSize) : 4;
    const extensions = [
      basicSetup,
      keymap.of([indentWithTab]),
      langSlot.of(languageSupport(language)),
      EditorState.tabSize.of(tabSize),
      indentUnit.of(" ".repeat(tabSize)),
      EditorView.updateListener.of((u) => {
        if (u.docChanged) this.setDirty(tab, !u.state.doc.eq(tab.savedDoc));
      }),
    ];
    if (this.settings.lineWrapping === true) extensions.push(EditorView.lineWrapping);
    if (document.body.classList.contains("theme-dark")) extensions.push(oneDark);
    const host = h("div", { class: "view editor-view", dataset: { key } });
    tab.view = new EditorView({ state: EditorState.create({ doc: text, extensions }), parent: host });
    tab.savedDoc = tab.view.state.doc;
    if (Number(this.settings.fontSize) > 0) host.style.fontSize = `${Number(this.settings.fontSize)}px`;
    tab.host = host;
    this.addTab(tab);
    return tab;
  }

  // A tab holding any element (settings, a picture). Re-opening a key replaces
  // the element, so a new picture shows up in the picture's tab.
  openView({ key, title, node }) {
    const existing = this.find(key);
    if (existing) {
      existing.host.replaceChildren(node);
      existing.title = title;
      existing.titleEl.textContent = title;
      return this.activate(existing);
    }
    const tab = { key, kind: "view", title, host: h("div", { class: "view plain-view", dataset: { key } }, node) };
    this.addTab(tab);
    return tab;
  }

  addTab(tab) {
    tab.titleEl = h("span", { class: "tab-title" }, tab.title);
    tab.markEl = h("span", { class: "tab-dirty", title: "Unsaved changes" }, "●");
    tab.el = h(
      "div",
      {
        class: "tab",
        role: "tab",
        title: tab.path || tab.title,
        dataset: { key: tab.key, path: tab.path || "" },
        onmousedown: (e) => {
          if (e.button === 1) {
            e.preventDefault();
            this.close(tab);
          }
        },
        onclick: () => this.activate(tab),
      },
      tab.titleEl,
      tab.markEl,
      button("×", (e) => {
        e.stopPropagation();
        this.close(tab);
      }, { class: "tab-close", title: "Close" }),
    );
    this.tabs.push(tab);
    this.tabsEl.append(tab.el);
    this.viewsEl.append(tab.host);
    this.activate(tab);
  }

  activate(tab) {
    this.active = tab;
    for (const t of this.tabs) {
      const on = t === tab;
      t.el.classList.toggle("active", on);
      t.el.setAttribute("aria-selected", on ? "true" : "false");
      t.host.hidden = !on;
    }
    if (this.emptyEl) this.emptyEl.hidden = this.tabs.length > 0;
    tab.el.scrollIntoView({ block: "nearest", inline: "nearest" });
    if (tab.view) tab.view.focus();
    this.onChange(tab);
    return tab;
  }

  setDirty(tab, dirty) {
    if (tab.dirty === dirty) return;
    tab.dirty = dirty;
    tab.el.classList.toggle("dirty", dirty);
  }

  async close(tab, { force = false } = {}) {
    if (tab.dirty && !force) {
      const ok = await confirmBox(`${tab.title} has unsaved changes. Close it anyway?`, { okText: "Discard", danger: true });
      if (!ok) return false;
    }
    const i = this.tabs.indexOf(tab);
    if (i < 0) return true;
    this.tabs.splice(i, 1);
    tab.el.remove();
    tab.host.remove();
    if (tab.view) tab.view.destroy();
    if (this.active === tab) {
      this.active = null;
      const next = this.tabs[Math.min(i, this.tabs.length - 1)];
      if (next) this.activate(next);
      else {
        if (this.emptyEl) this.emptyEl.hidden = false;
        this.onChange(null);
      }
    }
    return true;
  }

  async save(tab = this.active) {
    if (!tab || tab.kind !== "text" || !tab.save) return false;
    const doc = tab.view.state.doc;
    const text = doc.toString();
    try {
      await tab.save(text);
    } catch (e) {
      this.status(`Save failed for ${tab.path || tab.title}: ${errorText(e)}`, true);
      this.log("editor: save failed", `${tab.path || tab.title}: ${errorText(e)}`, true);
      return false;
    }
    tab.savedDoc = doc;
    // Undo steps stop at the save point instead of merging the edits around it.
    tab.view.dispatch({ annotations: isolateHistory.of("after") });
    this.setDirty(tab, !tab.view.state.doc.eq(doc));
    this.status(`Saved ${tab.path || tab.title}`);
    this.log("editor: saved", tab.path || tab.title);
    return true;
  }

  // Keeps tabs pointing at files that moved with a rename of them or of a
  // folder above them.
  renamePath(oldPath, newPath) {
    for (const t of this.tabs) {
      if (!t.key.startsWith("file:") || !(t.path === oldPath || t.path.startsWith(`${oldPath}/`))) continue;
      const p = newPath + t.path.slice(oldPath.length);
      t.path = p;
      t.key = `file:${p}`;
      t.title = baseName(p);
      t.titleEl.textContent = t.title;
      t.el.title = p;
      t.el.dataset.path = p;
      t.el.dataset.key = t.key;
      t.host.dataset.key = t.key;
      t.save = (text) => this.saveToFile(p, text);
    }
  }

  // Closes the tabs of a deleted file or folder; their text is gone on disk.
  dropPath(path) {
    for (const t of [...this.tabs]) {
      if (t.key.startsWith("file:") && (t.path === path || t.path.startsWith(`${path}/`))) this.close(t, { force: true });
    }
  }

  hasUnsaved() {
    return this.tabs.some((t) => t.dirty);
  }
}
