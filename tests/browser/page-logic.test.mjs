// The page's pure pieces, run in Node without a browser: key-binding matching,
// the settings editor's value round trip, and the explorer's display order.
import assert from "node:assert/strict";
import { test } from "node:test";
import { compileBindings, describe, matches, parseKeyBind } from "../../resources/web/keybinds.js";
import { sortEntries } from "../../web-src/explorer.js";
import { parseEdit, showValue } from "../../web-src/settings.js";

const key = (k, mods = {}, code = "") => ({ key: k, code, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...mods });

test("key bindings match the events they name and no others", () => {
  const cases = [
    // binding, event, expected
    ["Ctrl+s", key("s", { ctrlKey: true }, "KeyS"), true],
    ["Ctrl+s", key("S", { ctrlKey: true, shiftKey: true }, "KeyS"), false],
    ["Ctrl+s", key("s", {}, "KeyS"), false],
    ["Ctrl+s", key("s", { ctrlKey: true, altKey: true }, "KeyS"), false],
    ["ctrl+S", key("s", { ctrlKey: true }, "KeyS"), true],
    // Alt changes the character on some layouts; the physical key still counts.
    ["Ctrl+Alt+n", key("˜", { ctrlKey: true, altKey: true }, "KeyN"), true],
    ["Ctrl+`", key("`", { ctrlKey: true }, "Backquote"), true],
    ["Ctrl+Enter", key("Enter", { ctrlKey: true }, "Enter"), true],
    ["Ctrl+Enter", key("Enter", {}, "Enter"), false],
    ["Ctrl++", key("+", { ctrlKey: true, shiftKey: true }, "Equal"), true],
    ["Ctrl+Shift+P", key("P", { ctrlKey: true, shiftKey: true }, "KeyP"), true],
    ["Ctrl+Shift+P", key("p", { ctrlKey: true }, "KeyP"), false],
    ["F5", key("F5", {}, "F5"), true],
  ];
  for (const [bind, ev, want] of cases) assert.equal(matches(parseKeyBind(bind), ev), want, `${bind} vs ${JSON.stringify(ev)}`);
});

test("bindings that name no key or no known command are skipped", () => {
  for (const bad of ["", "Ctrl+", "Ctrl+a+b", 42, null]) assert.equal(parseKeyBind(bad), null, String(bad));
  const save = () => {};
  const compiled = compileBindings(
    {
      save: { keyBind: "Ctrl+s", command: "saveFile" },
      odd: "Ctrl+q",
      unknown: { keyBind: "Ctrl+u", command: "noSuchCommand" },
      broken: { keyBind: "Ctrl+", command: "saveFile" },
    },
    { saveFile: save },
  );
  assert.deepEqual(compiled.map((b) => [b.name, b.fn]), [["save", save]]);
  assert.equal(describe("ctrl+alt+n"), "Ctrl+Alt+N");
});

test("a setting shown for editing reads back as the same value", () => {
  // Texts that would parse as JSON are shown quoted, so saving an untouched
  // field never turns "true" or "42" into a boolean or a number.
  const values = ["auto", "on", "true", "42", "null", '"quoted"', "", " padded ", 14, 1.5, false, null, [1, "a"], { a: { b: 1 } }, "ünï €"];
  for (const v of values) assert.deepEqual(parseEdit(showValue(v)), v, JSON.stringify(v));
  assert.equal(showValue("auto"), "auto");
  assert.equal(showValue("true"), '"true"');
  assert.equal(parseEdit("16"), 16);
  assert.equal(parseEdit("light"), "light");
  assert.equal(parseEdit("{broken"), "{broken");
});

test("the tree shows folders first, then files, by name", () => {
  const files = [
    { name: "b.py", type: "file" },
    { name: "src", type: "folder" },
    { name: "A.txt", type: "file" },
    { name: ".git", type: "folder" },
    { name: "file10", type: "file" },
    { name: "file9", type: "file" },
    { name: "Docs", type: "folder" },
  ];
  assert.deepEqual(
    sortEntries(files).map((f) => f.name),
    [".git", "Docs", "src", "A.txt", "b.py", "file9", "file10"],
  );
  assert.equal(files[0].name, "b.py", "the listing itself is left as it came");
});
