// The notes panel against the real backend: one note and one dictionary walked
// through the panel's actions, with the files checked on disk after each step.
import assert from "node:assert/strict";
import fs from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { noteNamesInText } from "../../web-src/panels/notes-text.js";
import { startWorkbench, withWorkbench } from "./harness.mjs";

test("entry names are found in a note file's text in their YAML spellings", () => {
  const text = [
    "- name: plain",
    "  content: x",
    '- name: "yes"',
    "  content: y",
    "- name: 'it''s'",
    "  content: |",
    "    two",
    "    lines",
    '- content: z',
    '  name: "tab\\there"',
    "- name:   spaced  ",
  ].join("\n");
  assert.deepEqual(noteNamesInText(text), ["plain", "yes", "it's", "tab\there", "spaced"]);
  assert.deepEqual(noteNamesInText("Write anything here\n notes.bring('x')"), []);
});

describe("notes panel", () => {
  let wb, page, root;

  before(async () => {
    wb = await startWorkbench();
    ({ page, root } = wb);
    await page.click('[data-role="toggle-notes"]');
    await page.waitForSelector(".wb-notes-note");
  });

  after(async () => {
    await wb?.close();
  });

  const status = () => page.textContent(".wb-notes .wb-status");
  const rows = () => page.$$eval(".wb-entry-table tr", (trs) => trs.slice(1).map((tr) => [...tr.children].slice(0, 2).map((td) => td.textContent)));
  const onDisk = (...parts) => fs.readFile(path.join(root, ...parts), "utf8");
  const exists = (...parts) => fs.stat(path.join(root, ...parts)).then(() => true, () => false);
  // Waits for the panel to finish an action: its status line changes.
  async function act(fn) {
    const before = await status();
    await fn();
    await page.waitForFunction((b) => document.querySelector(".wb-notes .wb-status").textContent !== b, before);
  }
  // The entry view reloads after the status has changed.
  async function showsRows(want) {
    for (let i = 0; i < 50 && JSON.stringify(await rows()) !== JSON.stringify(want); i++) await page.waitForTimeout(100);
    assert.deepEqual(await rows(), want);
  }

  test("a note: create, entries, rename, whole-text edit, delete", async () => {
    await page.fill('input[name="new-note"]', "shopping");
    await act(() => page.click(".wb-notes-note .wb-create"));
    assert.match(await onDisk("Notes", "shopping"), /\n notes\.bring\('shopping'\)$/);
    await page.fill('input[name="new-note"]', "shopping");
    await act(() => page.click(".wb-notes-note .wb-create"));
    assert.match(await status(), /already exists/);

    // Still the starter text: the backend's failure is shown and the file is left alone.
    await page.click('.wb-notes-note [data-name="shopping"] [data-role="open-entries"]');
    await page.waitForSelector(".wb-entries .wb-problem");
    assert.match(await onDisk("Notes", "shopping"), /^Write anything here/);

    await act(() => page.click(".wb-entries .wb-clear-all"));
    assert.equal(await onDisk("Notes", "shopping"), "");
    await page.waitForSelector(".wb-entries .wb-empty");

    for (const [name, content] of [["milk", "two litres"], ["bread", "rye"], ["milk", "oat"]]) {
      await page.fill('input[name="entry-name"]', name);
      await page.fill('textarea[name="entry-content"]', content);
      await act(() => page.click(".wb-entries .wb-add"));
    }
    await showsRows([["milk", "two litres"], ["bread", "rye"], ["milk", "oat"]]);
    assert.match(await onDisk("Notes", "shopping"), /milk[\s\S]*two litres[\s\S]*bread[\s\S]*rye[\s\S]*milk[\s\S]*oat/);

    // Remove takes the first entry of the name only, so only the first row offers it.
    assert.equal(await page.locator(".wb-entry-table tr:nth-child(4) .wb-remove").count(), 0);
    await act(() => page.click(".wb-entry-table tr:nth-child(2) .wb-remove"));
    await showsRows([["bread", "rye"], ["milk", "oat"]]);
    assert.doesNotMatch(await onDisk("Notes", "shopping"), /two litres/);

    // Reopened from scratch, the view finds the entries again.
    await page.click('.wb-notes-note [data-name="shopping"] [data-role="open-entries"]');
    await page.waitForFunction(() => document.querySelectorAll(".wb-entry-table tr").length === 3);

    await page.click('.wb-notes-note [data-name="shopping"] [data-role="rename"]');
    await page.fill(".wb-notes-note .inline-input", "groceries");
    await act(() => page.press(".wb-notes-note .inline-input", "Enter"));
    assert.equal(await exists("Notes", "shopping"), false);
    assert.match(await onDisk("Notes", "groceries"), /oat/);
    assert.equal(await page.textContent(".wb-entries h3"), "note: groceries");

    // The whole text in the editor; its save goes to the renamed file.
    await page.click('.wb-notes-note [data-name="groceries"] [data-role="edit-text"]');
    const editor = page.locator(".editor-view:visible .cm-content");
    await editor.waitFor();
    assert.match(await editor.innerText(), /bread/);
    await editor.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("\n# typed in the editor");
    await page.click('[data-role="save"]');
    for (let i = 0; !(await onDisk("Notes", "groceries")).endsWith("# typed in the editor") && i < 50; i++) await page.waitForTimeout(100);
    assert.match(await onDisk("Notes", "groceries"), /oat[\s\S]*# typed in the editor$/);
    assert.equal(await exists("Notes", "shopping"), false);

    // Delete asks first; cancelling keeps the file.
    await page.click('.wb-notes-note [data-name="groceries"] [data-role="delete"]');
    await page.click('[data-role="cancel"]');
    assert.equal(await exists("Notes", "groceries"), true);
    await page.click('.wb-notes-note [data-name="groceries"] [data-role="delete"]');
    await act(() => page.click('[data-role="confirm"]'));
    assert.equal(await exists("Notes", "groceries"), false);
    // The list and the entry view refresh after the status line has changed.
    await page.locator('.wb-notes-note [data-name="groceries"]').waitFor({ state: "detached", timeout: 5000 });
    assert.equal(await page.locator('.wb-notes-note [data-name="groceries"]').count(), 0);
    await page.locator(".wb-entries").waitFor({ state: "hidden", timeout: 5000 });
    assert.equal(await page.isHidden(".wb-entries"), true);
  });

  test("a dictionary: words added, updated in place, cleared, then the file emptied and deleted", async () => {
    await page.fill('input[name="new-dict"]', "arduino");
    await act(() => page.click(".wb-notes-dict .wb-create"));
    assert.match(await onDisk("Dict", "arduino"), /then you can use notes\.info\(arduino\) to get the dicts$/);

    await page.click('.wb-notes-dict [data-name="arduino"] [data-role="open-entries"]');
    await page.waitForSelector(".wb-entries .wb-problem");
    await act(() => page.click(".wb-entries .wb-clear-all"));
    assert.equal(await onDisk("Dict", "arduino"), "");

    for (const [word, text] of [["setup", "runs once"], ["loop", "runs forever"], ["setup", "runs at start"]]) {
      await page.fill('input[name="entry-word"]', word);
      await page.fill('input[name="entry-description"]', text);
      await act(() => page.click(".wb-entries .wb-add"));
    }
    await showsRows([["setup", "runs at start"], ["loop", "runs forever"]]);
    assert.match(await onDisk("Dict", "arduino"), /^setup: runs at start\nloop: runs forever\n?$/);

    // Edit fills the form with the word as it is.
    await page.click(".wb-entry-table tr:nth-child(3) .wb-edit");
    assert.equal(await page.inputValue('input[name="entry-word"]'), "loop");
    assert.equal(await page.inputValue('input[name="entry-description"]'), "runs forever");

    await act(() => page.click(".wb-entry-table tr:nth-child(3) .wb-remove"));
    await showsRows([["setup", "runs at start"], ["loop", ""]]);
    assert.match(await onDisk("Dict", "arduino"), /^setup: runs at start\nloop: (""|'')\n?$/);
    await act(() => page.click(".wb-entry-table tr:nth-child(3) .wb-remove"));
    assert.equal(await status(), "Nothing to do");

    await page.click(".wb-entries [data-role=delete]");
    await act(() => page.click('[data-role="confirm"]'));
    assert.equal(await exists("Dict", "arduino"), false);
  });

  test("a file removed behind the panel's back answers 'No such file'", async () => {
    await page.fill('input[name="new-dict"]', "gone");
    await act(() => page.click(".wb-notes-dict .wb-create"));
    await fs.rm(path.join(root, "Dict", "gone"));
    await act(() => page.click('.wb-notes-dict [data-name="gone"] [data-role="open-entries"]'));
    assert.equal(await status(), "No such file");
  });
});

test("quit closes the page and ends the backend normally", async () => {
  await withWorkbench({}, async (wb) => {
    const exited = new Promise((resolve) => wb.proc.once("exit", (code, signal) => resolve({ code, signal })));
    await wb.page.click('[data-role="toggle-notes"]');
    await wb.page.click('[data-role="quit"]');
    assert.deepEqual(await exited, { code: 0, signal: null });
    await wb.page.waitForSelector('[data-role="closed"]');
  });
});
