// Key bindings as the user writes them ("Ctrl+s", "Ctrl+Alt+n", "Ctrl+`") turned
// into matchers for keyboard events, and one window-level listener that runs the
// bound commands. The listener sits in the capture phase so that the editor,
// which handles most keys itself, never swallows a binding.

const MODIFIERS = {
  ctrl: "ctrl",
  control: "ctrl",
  alt: "alt",
  option: "alt",
  shift: "shift",
  meta: "meta",
  cmd: "meta",
  super: "meta",
};

const KEY_NAMES = {
  esc: "escape",
  return: "enter",
  space: " ",
  plus: "+",
  del: "delete",
  up: "arrowup",
  down: "arrowdown",
  left: "arrowleft",
  right: "arrowright",
};

// "Ctrl+Shift+S" -> {ctrl, alt, shift, meta, key: "s"}, or null when the text
// names no key. A "+" key is written as "Ctrl++" or "Ctrl+Plus".
export function parseKeyBind(text) {
  if (typeof text !== "string" || text.trim() === "") return null;
  let parts = text.trim().split("+");
  if (text.endsWith("++")) parts = [...parts.slice(0, -2), "+"];
  const combo = { ctrl: false, alt: false, shift: false, meta: false, key: "" };
  for (const raw of parts) {
    const p = raw.trim().toLowerCase();
    if (p === "") return null;
    if (MODIFIERS[p] && combo.key === "") {
      combo[MODIFIERS[p]] = true;
      continue;
    }
    if (combo.key !== "") return null;
    combo.key = KEY_NAMES[p] || p;
  }
  return combo.key === "" ? null : combo;
}

// The key an event stands for, independent of what Shift or Alt did to the
// character on the user's layout: "Alt+n" yields "˜" on some layouts.
function eventKeys(ev) {
  const keys = [String(ev.key || "").toLowerCase()];
  const code = String(ev.code || "");
  if (/^Key[A-Z]$/.test(code)) keys.push(code.slice(3).toLowerCase());
  else if (/^Digit[0-9]$/.test(code)) keys.push(code.slice(5));
  else if (code === "Backquote") keys.push("`");
  else if (code === "Enter" || code === "NumpadEnter") keys.push("enter");
  return keys;
}

export function matches(combo, ev) {
  if (!combo) return false;
  if (combo.ctrl !== !!ev.ctrlKey || combo.alt !== !!ev.altKey || combo.meta !== !!ev.metaKey) return false;
  // Shift is part of characters like "+" or "?": only insist on it when the
  // binding says so, or when the key is a letter where it changes nothing else.
  if (combo.shift !== !!ev.shiftKey && (combo.shift || /^[a-z0-9]$/.test(combo.key))) return false;
  return eventKeys(ev).includes(combo.key);
}

// bindings: {name: {keyBind, command}} as stored; commands: {command: fn}.
// Entries of another shape, or naming an unknown command, are skipped.
export function compileBindings(bindings, commands) {
  const out = [];
  for (const [name, b] of Object.entries(bindings || {})) {
    if (!b || typeof b !== "object") continue;
    const combo = parseKeyBind(b.keyBind);
    const fn = commands[b.command];
    if (combo && typeof fn === "function") out.push({ name, combo, command: b.command, fn });
  }
  return out;
}

export function installKeybinds(bindings, commands, target = window) {
  const compiled = compileBindings(bindings, commands);
  const onKey = (ev) => {
    if (ev.repeat && !ev.ctrlKey) return;
    for (const b of compiled) {
      if (!matches(b.combo, ev)) continue;
      ev.preventDefault();
      ev.stopPropagation();
      b.fn(ev);
      return;
    }
  };
  target.addEventListener("keydown", onKey, true);
  return { bindings: compiled, remove: () => target.removeEventListener("keydown", onKey, true) };
}

// "Ctrl+s" as shown in menus and tooltips.
export function describe(text) {
  const c = parseKeyBind(text);
  if (!c) return "";
  const mods = [c.ctrl && "Ctrl", c.alt && "Alt", c.shift && "Shift", c.meta && "Meta"].filter(Boolean);
  const key = c.key.length === 1 ? c.key.toUpperCase() : c.key[0].toUpperCase() + c.key.slice(1);
  return [...mods, key === " " ? "Space" : key].join("+");
}
