// Puts the workbench together: the bridge, the explorer and editor tabs, the
// bottom panels (terminal, output, serial), the notes side panel, the settings
// and picture views, and the key bindings read from the backend.
import "./main.css";
import { connect } from "./bridge.js";
import { EditorTabs } from "./editor-tabs.js";
import { Explorer } from "./explorer.js";
import { OutputPanel } from "./output.js";
import { mountNotes } from "./panels/notes.js";
import { mountSerial } from "./panels/serial.js";
import { SettingsView } from "./settings.js";
import { Terminal } from "./terminal.js";
import { baseName, button, errorText, folderPart, h } from "./ui.js";

export async function start({ keybinds }) {
  const bridge = connect();
  const $ = (id) => document.getElementById(id);
  document.getElementById("app").hidden = false;

  // The log call must never disturb what the user is doing.
  const log = (info, other = "", err = false) =>
    bridge.call("log", "js", info, other, err).catch((e) => console.warn("log:", errorText(e)));

  const statusEl = $("status");
  let statusTimer = null;
  const status = (text, isError = false) => {
    statusEl.textContent = text;
    statusEl.classList.toggle("error", isError);
    clearTimeout(statusTimer);
    if (!isError) statusTimer = setTimeout(() => (statusEl.textContent = ""), 6000);
  };

  const conn = $("conn");
  bridge.onState((s) => {
    conn.textContent = s === "open" ? "connected" : s;
    conn.className = `conn ${s}`;
  });

  // Settings the page itself uses; a missing group only means defaults.
  let editorSettings = {};
  try {
    const all = await bridge.call("jsonmanager", "ga");
    if (all && all.editor && typeof all.editor === "object") editorSettings = all.editor;
    const mode = all && all.theme && all.theme.mode;
    if (mode === "light") document.body.classList.replace("theme-dark", "theme-light");
  } catch (e) {
    status(`Settings unavailable: ${errorText(e)}`, true);
  }

  // Bottom area: tabs over panels that stay mounted while hidden, so the
  // serial monitor keeps its lines and the terminal its scrollback.
  const bottom = createTabbedArea($("bottom-tabs"), $("bottom-panels"));
  const termEl = bottom.add("terminal", "Terminal");
  const outEl = bottom.add("output", "Output");
  const serialEl = bottom.add("serial", "Serial");
  bottom.show("terminal");

  const editors = new EditorTabs({ tabsEl: $("tabs"), viewsEl: $("views"), bridge, log, status, settings: editorSettings });

  const terminal = new Terminal(termEl, {
    bridge,
    log,
    onCwd: (cwd) => ($("status-cwd").textContent = cwd),
  });

  const output = new OutputPanel(outEl, {
    bridge,
    log,
    onActivity: () => bottom.flag("output"),
  });
  bridge.on("Out", (text, isError) => output.add(text, isError === true));

  let workspace = null;
  const explorer = new Explorer($("explorer"), {
    bridge,
    log,
    status,
    onOpenFile: (path) => editors.openFile(path),
    onRenamed: (oldPath, newPath) => editors.renamePath(oldPath, newPath),
    onDeleted: (path) => editors.dropPath(path),
    onOpenFolder: () => commands.openFolder(),
  });

  async function useWorkspace(path) {
    workspace = path;
    document.title = `${baseName(path.replace(/\/+$/, "")) || path} — Wirebench`;
    await explorer.setRoot(path);
    try {
      await bridge.call("startshell", path);
    } catch (e) {
      status(`Terminal not set up: ${errorText(e)}`, true);
    }
    await terminal.refreshPrompt();
  }

  const settingsView = new SettingsView({ bridge, log });

  const app = {
    bridge,
    setTerminalInput(text) {
      bottom.show("terminal");
      terminal.setInput(String(text));
    },
    openEditorTab({ title, path = "", text = "", language = "text", save }) {
      return editors.openText({ title, path, text, language, save });
    },
    log,
    output(text, isError = false) {
      output.add(text, isError);
    },
  };

  const commands = {
    async openFolder() {
      log("explorer: open folder picker");
      let reply;
      try {
        reply = await bridge.call("openFolder");
      } catch (e) {
        status(`Cannot open a folder: ${errorText(e)}`, true);
        return;
      }
      if (reply && typeof reply.path === "string" && reply.path !== "") await useWorkspace(reply.path);
      else status("No folder chosen");
    },
    async openFile() {
      log("editor: open file picker");
      let reply;
      try {
        reply = await bridge.call("openFile");
      } catch (e) {
        reply = { success: false, message: errorText(e) };
      }
      if (!reply || reply.success !== true) {
        status(`Cannot open a file: ${(reply && reply.message) || "unknown failure"}`, true);
        return;
      }
      if (typeof reply.path === "string" && reply.path !== "") await editors.openFile(reply.path);
    },
    async saveFile() {
      await editors.save();
    },
    async runFile() {
      const tab = editors.activeTab();
      if (!tab || !tab.path) {
        status("Open a file to run", true);
        return;
      }
      if (tab.dirty) await editors.save(tab);
      await proposeRun(tab.path);
    },
    newFile: () => explorer.newFile(),
    newFolder: () => explorer.newFolder(),
    toggleTerminal() {
      const b = $("bottom");
      b.hidden = !b.hidden;
      if (!b.hidden) {
        bottom.show("terminal");
        terminal.focus();
      }
    },
    async showSettings() {
      editors.openView({ key: "settings", title: "Settings", node: settingsView.el });
      await settingsView.load();
      log("settings: open");
    },
    async showPicture() {
      let reply;
      try {
        reply = await bridge.call("displayPic");
      } catch (e) {
        status(`Cannot show a picture: ${errorText(e)}`, true);
        return;
      }
      if (!reply || reply.success !== true) {
        status((reply && reply.error) || "No picture chosen");
        return;
      }
      // The name comes back unescaped; the address needs it escaped, and a
      // new stamp so the browser does not show an earlier picture of that name.
      const name = reply.img.slice("img/".length);
      const src = `img/${encodeURIComponent(name)}?v=${Date.now()}`;
      const node = h("figure", { class: "picture" }, h("img", { src, alt: name, "data-role": "picture" }), h("figcaption", {}, name));
      editors.openView({ key: "picture", title: name, node });
      log("picture: show", reply.img);
    },
    toggleNotes() {
      const side = $("notes-side");
      side.hidden = !side.hidden;
    },
  };

  // The command line proposed for a file is relative to the terminal's folder
  // when the file lies below it; otherwise the terminal moves to the file's
  // folder first, since the proposed lines refer to the file by the name given.
  async function proposeRun(path) {
    let cwd = terminal.cwd;
    let name;
    if (cwd && path.startsWith(cwd.endsWith("/") ? cwd : `${cwd}/`)) {
      name = path.slice(cwd.length).replace(/^\/+/, "");
    } else {
      await terminal.submit(`cd ${folderPart(path)}`);
      cwd = terminal.cwd;
      name = baseName(path);
    }
    let cmd;
    try {
      cmd = await bridge.call("GetCmdForFile", name);
    } catch (e) {
      status(`No run command: ${errorText(e)}`, true);
      return;
    }
    if (typeof cmd !== "string") {
      status(`No run command known for ${baseName(path)}`, true);
      return;
    }
    log("terminal: run file", cmd);
    app.setTerminalInput(cmd);
  }

  // A handle for the console and the browser tests.
  window.wirebench = { app, editors, explorer, terminal, output, commands };

  // Top bar actions.
  const actions = $("actions");
  actions.append(
    button("Open Folder", () => commands.openFolder(), { "data-role": "open-folder" }),
    button("Open File", () => commands.openFile(), { "data-role": "open-file" }),
    button("Save", () => commands.saveFile(), { "data-role": "save" }),
    button("▶ Run", () => commands.runFile(), { "data-role": "run-file", title: "Put the command that runs this file into the terminal" }),
    button("Picture", () => commands.showPicture(), { "data-role": "show-picture" }),
    button("Notes", () => commands.toggleNotes(), { "data-role": "toggle-notes" }),
    button("Settings", () => commands.showSettings(), { "data-role": "open-settings" }),
  );

  mountSplitters();

  // Callbacks from the backend.
  bridge.on("closewindow", () => {
    bridge.stop();
    window.close();
    // Browsers refuse to close a window that a script did not open.
    setTimeout(() => {
      document.body.replaceChildren(h("div", { class: "closed", "data-role": "closed" }, h("h1", {}, "Wirebench has closed"), h("p", {}, "You can close this window.")));
    }, 200);
  });

  // The panels owned elsewhere; a failing one must not take the workbench down.
  for (const [mount, el, name] of [
    [mountSerial, serialEl, "serial"],
    [mountNotes, $("notes-side"), "notes"],
  ]) {
    try {
      await mount(el, app);
    } catch (e) {
      el.textContent = `The ${name} panel failed: ${errorText(e)}`;
      console.error(e);
    }
  }

  // Key bindings: a failure leaves the buttons working.
  try {
    const bindings = await bridge.call("getKeybinds");
    keybinds.installKeybinds(bindings, commands);
    for (const b of Object.values(bindings || {})) {
      const btn = b && b.command && actions.querySelector(`[data-role="${roleFor(b.command)}"]`);
      if (btn) btn.title = `${btn.title ? `${btn.title} ` : ""}(${keybinds.describe(b.keyBind)})`;
    }
  } catch (e) {
    status(`Key bindings unavailable: ${errorText(e)}`, true);
  }

  window.addEventListener("beforeunload", (e) => {
    if (editors.hasUnsaved()) e.preventDefault();
  });

  // Reopen the last workspace; null means there is none yet.
  try {
    const last = await bridge.call("getLastWorkspace");
    if (typeof last === "string" && last !== "") await useWorkspace(last);
  } catch (e) {
    status(`Last workspace unknown: ${errorText(e)}`, true);
  }

  log("page: started", workspace || "");
  document.body.dataset.ready = "true";
  return app;
}

function roleFor(command) {
  return { saveFile: "save", runFile: "run-file", openFolder: "open-folder", openFile: "open-file" }[command] || "";
}

// A row of tab buttons over panels; flag() marks a hidden panel's tab when
// something arrives in it.
function createTabbedArea(tabsEl, panelsEl) {
  const entries = new Map();
  let current = null;
  return {
    add(id, label) {
      const panel = h("div", { class: `bottom-panel panel-${id}`, "data-panel": id, hidden: true });
      const tab = h("button", { type: "button", class: "bottom-tab", role: "tab", "data-tab": id, onclick: () => this.show(id) }, label);
      tabsEl.append(tab);
      panelsEl.append(panel);
      entries.set(id, { tab, panel });
      return panel;
    },
    show(id) {
      current = id;
      for (const [k, { tab, panel }] of entries) {
        panel.hidden = k !== id;
        tab.classList.toggle("active", k === id);
        if (k === id) tab.classList.remove("flagged");
      }
    },
    flag(id) {
      if (id !== current) entries.get(id)?.tab.classList.add("flagged");
    },
  };
}

// Drag handles between the explorer and the centre, and above the bottom area.
function mountSplitters() {
  for (const s of document.querySelectorAll(".splitter")) {
    s.addEventListener("pointerdown", (down) => {
      down.preventDefault();
      s.setPointerCapture(down.pointerId);
      const target = document.getElementById(s.dataset.split);
      const horizontal = s.classList.contains("horizontal");
      const start = horizontal ? down.clientY : down.clientX;
      const size = horizontal ? target.getBoundingClientRect().height : target.getBoundingClientRect().width;
      const move = (ev) => {
        const d = (horizontal ? ev.clientY : ev.clientX) - start;
        const v = Math.max(120, horizontal ? size - d : size + d);
        target.style[horizontal ? "height" : "width"] = `${v}px`;
      };
      const up = () => {
        s.removeEventListener("pointermove", move);
        s.removeEventListener("pointerup", up);
      };
      s.addEventListener("pointermove", move);
      s.addEventListener("pointerup", up);
    });
  }
}
