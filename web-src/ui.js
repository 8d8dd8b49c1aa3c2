// Small DOM helpers shared by the panels: element building, a modal that
// returns a promise, and an inline text field that resolves on Enter.

export function h(tag, attrs = {}, ...children) {
  const el = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (v === undefined || v === null) continue;
    // false switches a property off (spellcheck, hidden) or leaves an attribute out.
    if (v === false && !(k in el)) continue;
    if (k === "class") el.className = v;
    else if (k === "dataset") Object.assign(el.dataset, v);
    else if (k.startsWith("on") && typeof v === "function") el.addEventListener(k.slice(2), v);
    else if (k in el && typeof v !== "string") el[k] = v;
    else el.setAttribute(k, v === true ? "" : v);
  }
  for (const c of children.flat()) {
    if (c === undefined || c === null || c === false) continue;
    el.append(c instanceof Node ? c : document.createTextNode(String(c)));
  }
  return el;
}

export function button(label, onclick, attrs = {}) {
  return h("button", { type: "button", ...attrs, onclick }, label);
}

// Resolves true for the confirming button, false for cancel, Escape or a click
// outside the box.
export function confirmBox(message, { okText = "OK", danger = false } = {}) {
  return new Promise((resolve) => {
    const root = document.getElementById("modal-root");
    let done = false;
    const finish = (v) => {
      if (done) return;
      done = true;
      overlay.remove();
      resolve(v);
    };
    const ok = button(okText, () => finish(true), { class: danger ? "danger" : "primary", "data-role": "confirm" });
    const cancel = button("Cancel", () => finish(false), { "data-role": "cancel" });
    const box = h("div", { class: "modal", role: "dialog", "aria-modal": "true" }, h("p", {}, message), h("div", { class: "modal-buttons" }, cancel, ok));
    const overlay = h("div", { class: "overlay", onmousedown: (e) => e.target === overlay && finish(false) }, box);
    overlay.addEventListener("keydown", (e) => {
      if (e.key === "Escape") finish(false);
    });
    root.append(overlay);
    ok.focus();
  });
}

// Replaces `anchor`'s content with a text field; resolves with the trimmed text
// on Enter, or null on Escape or when the field loses focus empty-handed.
export function inlineInput(anchor, { value = "", placeholder = "", selectStem = false } = {}) {
  return new Promise((resolve) => {
    const saved = [...anchor.childNodes];
    const input = h("input", { class: "inline-input", value, placeholder, spellcheck: false });
    anchor.replaceChildren(input);
    let done = false;
    const finish = (v) => {
      if (done) return;
      done = true;
      anchor.replaceChildren(...saved);
      resolve(v);
    };
    input.addEventListener("keydown", (e) => {
      e.stopPropagation();
      if (e.key === "Enter") finish(input.value.trim() || null);
      else if (e.key === "Escape") finish(null);
    });
    input.addEventListener("blur", () => {
      const v = input.value.trim();
      finish(v && v !== value ? v : null);
    });
    input.addEventListener("click", (e) => e.stopPropagation());
    input.focus();
    const dot = value.lastIndexOf(".");
    if (selectStem && dot > 0) input.setSelectionRange(0, dot);
    else input.select();
  });
}

export function baseName(path) {
  const i = path.lastIndexOf("/");
  return i < 0 ? path : path.slice(i + 1);
}

export function folderPart(path) {
  const i = path.lastIndexOf("/");
  if (i < 0) return "";
  return i === 0 ? "/" : path.slice(0, i);
}

export function joinPath(folder, name) {
  if (name.startsWith("/")) return name;
  if (folder === "" || folder.endsWith("/")) return folder + name;
  return `${folder}/${name}`;
}

export function errorText(e) {
  return e && e.message ? e.message : String(e);
}
