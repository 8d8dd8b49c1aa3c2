// The terminal panel: one command at a time through run_command, the prompt
// taken from the backend's own working directory after every command, history
// on the arrow keys, and a masked password line for commands starting "sudo".
import { button, errorText, h } from "./ui.js";

const HISTORY_KEY = "wirebench.history";
const HISTORY_MAX = 500;
const MAX_ENTRIES = 2000;

export class Terminal {
  constructor(container, { bridge, log, onCwd }) {
    this.bridge = bridge;
    this.log = log;
    this.onCwd = onCwd || (() => {});
    this.cwd = "";
    this.busy = false;
    this.history = loadHistory();
    this.historyPos = this.history.length;
    this.draft = "";

    this.outputEl = h("div", { class: "term-output", "data-role": "term-output" });
    this.promptEl = h("span", { class: "term-prompt", "data-role": "term-prompt" });
    this.inputEl = h("input", {
      class: "term-input",
      "data-role": "term-input",
      spellcheck: false,
      autocomplete: "off",
      "aria-label": "Command",
    });
    this.passwordEl = h("input", {
      class: "term-input",
      type: "password",
      "data-role": "term-password",
      autocomplete: "off",
      "aria-label": "Password",
    });
    this.passwordRow = h("div", { class: "term-line password", hidden: true }, h("span", { class: "term-prompt" }, "[sudo] password:"), this.passwordEl);
    this.inputRow = h("div", { class: "term-line" }, this.promptEl, this.inputEl);
    const toolbar = h(
      "div",
      { class: "toolbar" },
      button("Clear", () => this.outputEl.replaceChildren(), { "data-role": "clear-terminal" }),
      h("span", { class: "muted", "data-role": "term-state" }),
    );
    this.stateEl = toolbar.lastChild;
    const body = h("div", { class: "term-body", onclick: (e) => e.target === body && this.focus() }, this.outputEl, this.passwordRow, this.inputRow);
    container.append(toolbar, body);
    this.body = body;

    this.inputEl.addEventListener("keydown", (e) => this.onKey(e));
    this.passwordEl.addEventListener("keydown", (e) => {
      if (e.key === "Enter") this.answerPassword(this.passwordEl.value);
      else if (e.key === "Escape") this.answerPassword(null);
    });
    this.refreshPrompt();
  }

  focus() {
    (this.passwordRow.hidden ? this.inputEl : this.passwordEl).focus();
  }

  setInput(text) {
    this.inputEl.value = text;
    this.focus();
    this.inputEl.setSelectionRange(text.length, text.length);
  }

  async refreshPrompt() {
    try {
      this.cwd = await this.bridge.call("get_cwd");
    } catch (e) {
      this.cwd = "?";
    }
    this.promptEl.textContent = `${this.cwd}$`;
    this.onCwd(this.cwd);
  }

  onKey(e) {
    if (e.key === "Enter") {
      e.preventDefault();
      if (!this.busy) this.submit(this.inputEl.value);
    } else if (e.key === "ArrowUp") {
      e.preventDefault();
      this.browse(-1);
    } else if (e.key === "ArrowDown") {
      e.preventDefault();
      this.browse(1);
    } else if (e.key === "l" && e.ctrlKey) {
      e.preventDefault();
      this.outputEl.replaceChildren();
    }
  }

  browse(step) {
    if (this.historyPos === this.history.length) this.draft = this.inputEl.value;
    const pos = Math.min(Math.max(this.historyPos + step, 0), this.history.length);
    if (pos === this.historyPos) return;
    this.historyPos = pos;
    const text = pos === this.history.length ? this.draft : this.history[pos];
    this.inputEl.value = text;
    this.inputEl.setSelectionRange(text.length, text.length);
  }

  remember(cmd) {
    if (cmd.trim() && this.history[this.history.length - 1] !== cmd) {
      this.history.push(cmd);
      if (this.history.length > HISTORY_MAX) this.history.splice(0, this.history.length - HISTORY_MAX);
      try {
        localStorage.setItem(HISTORY_KEY, JSON.stringify(this.history));
      } catch {
        // A full or disabled storage only costs the history across reloads.
      }
    }
    this.historyPos = this.history.length;
    this.draft = "";
  }

  // Runs a command line as if typed; resolves with the reply (or null).
  async submit(cmd) {
    this.inputEl.value = "";
    this.remember(cmd);
    const entry = this.addEntry(cmd);
    if (cmd.trim() === "") {
      entry.classList.add("done");
      return null;
    }

    let password = "";
    if (cmd.startsWith("sudo")) {
      password = await this.askPassword();
      if (password === null) {
        entry.classList.add("cancelled", "done");
        this.appendText(entry, "(cancelled)");
        return null;
      }
    }
    this.setBusy(true);
    this.log("terminal: run", cmd);
    let reply = null;
    try {
      reply = cmd.startsWith("sudo")
        ? await this.bridge.call("run_command", cmd, password)
        : await this.bridge.call("run_command", cmd);
      const ok = reply && reply.ok === true;
      if (!ok) entry.classList.add("failed");
      this.appendText(entry, reply && typeof reply.output === "string" ? reply.output : "");
    } catch (e) {
      entry.classList.add("failed");
      this.appendText(entry, errorText(e));
      this.log("terminal: run failed", errorText(e), true);
    } finally {
      this.setBusy(false);
    }
    await this.refreshPrompt();
    entry.classList.add("done");
    this.focus();
    return reply;
  }

  addEntry(cmd) {
    const entry = h("div", { class: "term-entry" }, h("div", { class: "term-cmd" }, h("span", { class: "term-prompt" }, `${this.cwd}$`), " ", cmd));
    this.outputEl.append(entry);
    while (this.outputEl.childElementCount > MAX_ENTRIES) this.outputEl.firstChild.remove();
    this.scrollDown();
    return entry;
  }

  appendText(entry, text) {
    if (text !== "") entry.append(h("pre", { class: "term-out" }, text));
    this.scrollDown();
  }

  scrollDown() {
    this.body.scrollTop = this.body.scrollHeight;
  }

  setBusy(b) {
    this.busy = b;
    this.stateEl.textContent = b ? "running…" : "";
    this.inputRow.classList.toggle("busy", b);
  }

  askPassword() {
    this.passwordEl.value = "";
    this.passwordRow.hidden = false;
    this.inputRow.hidden = true;
    this.passwordEl.focus();
    this.scrollDown();
    return new Promise((resolve) => {
      this.passwordResolve = resolve;
    });
  }

  answerPassword(value) {
    const resolve = this.passwordResolve;
    this.passwordResolve = null;
    this.passwordEl.value = "";
    this.passwordRow.hidden = true;
    this.inputRow.hidden = false;
    if (resolve) resolve(value);
  }
}

function loadHistory() {
  try {
    const h = JSON.parse(localStorage.getItem(HISTORY_KEY) || "[]");
    return Array.isArray(h) ? h.filter((x) => typeof x === "string") : [];
  } catch {
    return [];
  }
}
