// The settings view: every group and key of the settings file, each value
// editable in place. An edit that parses as JSON is stored as that value
// (numbers, true/false, objects), anything else as text; texts that would read
// as JSON are shown quoted so that saving them unchanged keeps them texts.
import { button, errorText, h } from "./ui.js";

export function parseEdit(text) {
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

export function showValue(value) {
  if (typeof value === "string" && parseEdit(value) === value) return value;
  return JSON.stringify(value);
}

export class SettingsView {
  constructor({ bridge, log, onSaved }) {
    this.bridge = bridge;
    this.log = log;
    this.onSaved = onSaved || (() => {});
    this.generation = 0;
    this.messageEl = h("div", { class: "settings-message", "data-role": "settings-message", role: "status" });
    this.bodyEl = h("div", { class: "settings-body" });
    this.el = h(
      "div",
      { class: "settings", "data-role": "settings" },
      h("div", { class: "settings-head" }, h("h2", {}, "Settings"), button("Reload", () => this.load(), { "data-role": "settings-reload" })),
      this.messageEl,
      this.bodyEl,
    );
  }

  say(text, isError = false) {
    this.messageEl.textContent = text;
    this.messageEl.classList.toggle("error", isError);
  }

  async load() {
    this.generation++;
    let all;
    try {
      all = await this.bridge.call("jsonmanager", "ga");
    } catch (e) {
      this.say(`Cannot read the settings: ${errorText(e)}`, true);
      this.bodyEl.replaceChildren();
      return;
    }
    this.say("");
    const sections = [];
    for (const [group, keys] of Object.entries(all || {})) {
      const rows = [];
      if (keys && typeof keys === "object" && !Array.isArray(keys)) {
        for (const [key, value] of Object.entries(keys)) rows.push(this.row(group, key, value));
        if (rows.length === 0) rows.push(h("div", { class: "muted" }, "(no keys)"));
      } else {
        rows.push(h("div", { class: "muted" }, `${showValue(keys)} (not a group of keys)`));
      }
      sections.push(h("section", { class: "settings-group", dataset: { group } }, h("h3", {}, group), ...rows));
    }
    this.bodyEl.replaceChildren(...sections);
  }

  row(group, key, value) {
    const shown = showValue(value);
    const input = h("input", { class: "settings-value", value: shown, spellcheck: false, "aria-label": `${group} ${key}` });
    input.dataset.saved = shown;
    const state = h("span", { class: "settings-state" });
    const commit = () => this.commit(group, key, input, state);
    input.addEventListener("keydown", (e) => {
      if (e.key === "Enter") {
        e.preventDefault();
        delete input.dataset.failed;
        commit();
      } else if (e.key === "Escape") {
        input.value = input.dataset.saved;
        state.textContent = "";
      }
    });
    // Leaving the field saves too, but does not retry a value that just failed.
    input.addEventListener("change", () => input.value !== input.dataset.failed && commit());
    return h("label", { class: "settings-row", dataset: { group, key } }, h("span", { class: "settings-key" }, key), input, state);
  }

  async commit(group, key, input, state) {
    const text = input.value;
    if (text === input.dataset.saved || input.dataset.busy) return;
    input.dataset.busy = "1";
    const generation = this.generation;
    const value = parseEdit(text);
    try {
      await this.bridge.call("jsonmanager", "s", group, key, value);
      input.dataset.saved = showValue(value);
      input.value = input.dataset.saved;
      input.classList.remove("invalid");
      state.textContent = "saved";
      state.className = "settings-state ok";
      this.say(`${group}.${key} saved`);
      this.log("settings: set", `${group}.${key} = ${JSON.stringify(value)}`);
      this.onSaved(group, key, value);
    } catch (e) {
      input.classList.add("invalid");
      input.dataset.failed = text;
      state.textContent = "failed";
      state.className = "settings-state error";
      // A reload since then has its own word to say.
      if (generation === this.generation) this.say(`Cannot save ${group}.${key}: ${errorText(e)}`, true);
      this.log("settings: set failed", `${group}.${key}: ${errorText(e)}`, true);
    } finally {
      delete input.dataset.busy;
    }
  }
}
