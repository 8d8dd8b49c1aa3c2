// The settings view edits the settings file in place and shows its failures;
// the output panel shows the backend's Out lines with errors marked; the page
// logs its actions with its own tag; a reload without the token still connects.
import assert from "node:assert/strict";
import fs from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";
import { withWorkbench } from "./harness.mjs";

async function setValue(page, group, key, text) {
  const input = page.locator(`.settings-row[data-group="${group}"][data-key="${key}"] input`);
  await input.fill(text);
  await input.press("Enter");
  return page.locator(`.settings-row[data-group="${group}"][data-key="${key}"] .settings-state`);
}

test("the settings view lists every group and key and edits values in place", async () => {
  await withWorkbench({}, async ({ page, root }) => {
    const file = path.join(root, "data", "settings.json");
    const before = JSON.parse(await fs.readFile(file, "utf8"));
    await page.locator('[data-role="open-settings"]').click();
    await page.locator(".settings-row").first().waitFor();

    const shown = await page.locator(".settings-row").evaluateAll((rows) => rows.map((r) => `${r.dataset.group}.${r.dataset.key}`));
    const expected = Object.entries(before).flatMap(([g, keys]) => Object.keys(keys).map((k) => `${g}.${k}`));
    assert.deepEqual(shown, expected);

    // JSON where it parses, text otherwise; a quoted number stays a text.
    for (const [group, key, typed, stored] of [
      ["editor", "fontSize", "16", 16],
      ["terminal", "Shell", "bash", "bash"],
      ["editor", "lineWrapping", "true", true],
      ["theme", "mode", '"42"', "42"],
    ]) {
      const state = await setValue(page, group, key, typed);
      await page.waitForFunction((el) => el.textContent === "saved", await state.elementHandle());
      const now = JSON.parse(await fs.readFile(file, "utf8"));
      assert.deepEqual(now[group][key], stored, `${group}.${key}`);
      assert.deepEqual(Object.keys(now), Object.keys(before), "groups keep their order");
    }

    // A failure is shown, not swallowed.
    await fs.rm(file);
    const state = await setValue(page, "editor", "tabSize", "8");
    await page.waitForFunction((el) => el.textContent === "failed", await state.elementHandle());
    assert.match(await page.locator('[data-role="settings-message"]').textContent(), /Cannot save editor\.tabSize: .+/);
    await page.locator('[data-role="settings-reload"]').click();
    await page.waitForFunction(() => /Cannot read the settings/.test(document.querySelector('[data-role="settings-message"]').textContent));
  });
});

test("Out lines from the test batch appear in the output panel, errors marked", async () => {
  await withWorkbench({}, async ({ page }) => {
    await page.locator('[data-tab="output"]').click();
    await page.locator('[data-role="run-test"]').click();
    await page.waitForFunction(() => document.querySelectorAll(".output-lines .line").length >= 598, null, { timeout: 20000 });
    const lines = await page.locator(".output-lines .line").evaluateAll((els) => els.map((e) => [e.textContent, e.classList.contains("error")]));
    assert.equal(lines.length, 598);
    const failing = lines.filter(([t]) => t.includes("Test fail"));
    assert.equal(failing.length, 299);
    for (const [text, isError] of lines) assert.equal(isError, text.includes("Test fail"), text);
    assert.match(await page.locator('[data-role="count"]').textContent(), /^598 lines, 299 errors/);
  });
});

test("the output panel keeps up with a flood and keeps only the newest lines", async () => {
  await withWorkbench({}, async ({ page }) => {
    // The panel as the bridge feeds it: 25,000 lines in one burst.
    await page.evaluate(() => {
      for (let i = 1; i <= 25000; i++) window.wirebench.output.add(`line ${i}`, i % 1000 === 0);
    });
    await page.waitForFunction(() => document.querySelector(".output-lines").lastElementChild?.textContent === "line 25000");
    const { count, first } = await page.evaluate(() => {
      const el = document.querySelector(".output-lines");
      return { count: el.childElementCount, first: el.firstElementChild.textContent };
    });
    assert.equal(count, 10000);
    assert.equal(first, "line 15001");
    assert.match(await page.locator('[data-role="count"]').textContent(), /^25000 lines, 25 errors \(last 10000 shown\)/);
  });
});

test("page actions are logged with the page's tag, and a reload reconnects without the token", async () => {
  await withWorkbench({}, async ({ page, root, address }) => {
    await page.locator('[data-role="open-settings"]').click();
    await page.locator(".settings-row").first().waitFor();
    const log = path.join(root, "notes.txt");
    let text = "";
    for (let i = 0; i < 50 && !/settings: open/.test(text); i++) {
      text = await fs.readFile(log, "utf8");
      await new Promise((r) => setTimeout(r, 100));
    }
    const lines = text.split("\n").filter((l) => l.includes("settings: open") || l.includes("page: started"));
    assert.equal(lines.length, 2, text);
    for (const l of lines) assert.match(l, /^ \$\d+ \$js \$(settings: open|page: started)  \$/);

    const url = new URL(address);
    await page.goto(`${url.origin}/index.html`);
    await page.waitForFunction(() => document.querySelector('[data-role="term-prompt"]')?.textContent.endsWith("$") && document.querySelector(".conn.open"));
    assert.equal(await page.evaluate(() => window.wirebench.app.bridge.call("get_cwd").then((v) => typeof v)), "string");
  });
});
