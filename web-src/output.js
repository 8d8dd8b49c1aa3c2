// The output panel. Lines may arrive thousands per second (a board writing as
// fast as the port allows), so they are queued and drawn once per animation
// frame, and only the last MAX_LINES stay in the view.
import { button, h } from "./ui.js";

export const MAX_LINES = 10000;

export class OutputPanel {
  constructor(container, { bridge, log, onActivity }) {
    this.bridge = bridge;
    this.log = log;
    this.onActivity = onActivity || (() => {});
    this.pending = [];
    this.scheduled = false;
    this.total = 0;
    this.errors = 0;
    this.shown = 0;

    this.countEl = h("span", { class: "muted", "data-role": "count" }, "0 lines");
    this.linesEl = h("div", { class: "output-lines", "data-role": "output-lines" });
    const toolbar = h(
      "div",
      { class: "toolbar" },
      button("Run test", () => this.runTest(), { "data-role": "run-test", title: "Ask the backend for its test lines" }),
      button("Clear", () => this.clear(), { "data-role": "clear-output" }),
      this.countEl,
    );
    container.append(toolbar, this.linesEl);
  }

  add(text, isError = false) {
    this.pending.push([String(text), !!isError]);
    // A burst longer than the view keeps only what would survive the trim.
    if (this.pending.length > 2 * MAX_LINES) this.pending.splice(0, this.pending.length - MAX_LINES);
    this.total++;
    if (isError) this.errors++;
    if (!this.scheduled) {
      this.scheduled = true;
      requestAnimationFrame(() => this.flush());
    }
  }

  flush() {
    this.scheduled = false;
    let batch = this.pending;
    this.pending = [];
    if (batch.length === 0) return;
    if (batch.length > MAX_LINES) batch = batch.slice(batch.length - MAX_LINES);
    const el = this.linesEl;
    const stick = el.scrollTop + el.clientHeight >= el.scrollHeight - 4;
    const frag = document.createDocumentFragment();
    for (const [text, isError] of batch) {
      const line = document.createElement("div");
      line.className = isError ? "line error" : "line";
      line.textContent = text;
      frag.append(line);
    }
    el.append(frag);
    this.shown += batch.length;
    const excess = this.shown - MAX_LINES;
    if (excess > 0) {
      if (excess >= el.childElementCount) el.replaceChildren();
      else {
        const range = document.createRange();
        range.setStartBefore(el.firstChild);
        range.setEndBefore(el.children[excess]);
        range.deleteContents();
      }
      this.shown = el.childElementCount;
    }
    if (stick) el.scrollTop = el.scrollHeight;
    const dropped = this.total - this.shown - this.pending.length;
    this.countEl.textContent =
      `${this.total} lines` + (this.errors ? `, ${this.errors} errors` : "") + (dropped > 0 ? ` (last ${this.shown} shown)` : "");
    this.onActivity(batch.length);
  }

  clear() {
    this.pending = [];
    this.linesEl.replaceChildren();
    this.total = this.errors = this.shown = 0;
    this.countEl.textContent = "0 lines";
  }

  async runTest() {
    this.log("output: test run");
    try {
      await this.bridge.call("test");
    } catch (e) {
      this.add(`test failed: ${e.message}`, true);
    }
  }
}
