// The explorer and editor on a workspace that the test prepares: the tree,
// opening, editing and saving a file (checked byte for byte on disk), new
// files and folders, rename in place and delete with its confirmation.
import assert from "node:assert/strict";
import fs from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";
import { withWorkbench } from "./harness.mjs";

async function project(dir) {
  await fs.writeFile(path.join(dir, "main.py"), "def main():\r\n    print('hi')\n");
  await fs.writeFile(path.join(dir, "b.txt"), "bee\n");
  await fs.mkdir(path.join(dir, "src"));
  await fs.writeFile(path.join(dir, "src", "app.c"), "int main(void) { return 0; }\n");
  await fs.mkdir(path.join(dir, "zeta"));
}

const row = (page, p) => page.locator(`.tree-row[data-path="${p}"]`);
async function rowAction(page, p, role) {
  await row(page, p).hover();
  await row(page, p).locator(`[data-role="${role}"]`).click();
}
const exists = (p) => fs.access(p).then(() => true, () => false);

test("the last workspace opens as a tree, folders first, listed folder by folder", async () => {
  await withWorkbench({ workspace: project }, async ({ page, workspace }) => {
    const names = await page.locator(`.tree-row[data-path^="${workspace}/"]`).evaluateAll((rows) => rows.map((r) => r.dataset.name));
    assert.deepEqual(names, ["src", "zeta", "b.txt", "main.py"]);
    assert.equal(await page.locator('[data-role="workspace-name"]').textContent(), "project");
    // The terminal moved to the workspace.
    assert.equal(await page.locator('[data-role="term-prompt"]').textContent(), `${workspace}$`);

    await row(page, `${workspace}/src`).click();
    await row(page, `${workspace}/src/app.c`).waitFor();
    await row(page, `${workspace}/src`).click();
    await row(page, `${workspace}/src/app.c`).waitFor({ state: "hidden" });
  });
});

test("a file opens in a highlighted tab, is edited and saved with the key binding", async () => {
  await withWorkbench({ workspace: project }, async ({ page, workspace }) => {
    const file = path.join(workspace, "main.py");
    await row(page, file).click();
    const tab = page.locator(`.tab[data-path="${file}"]`);
    await tab.waitFor();
    const content = page.locator(".view:not([hidden]) .cm-content");
    // CR LF arrives as LF; Python is highlighted (keywords get their own span).
    assert.equal(await page.evaluate(() => window.wirebench.editors.activeTab().view.state.doc.toString()), "def main():\n    print('hi')\n");
    assert.ok(await content.locator("span", { hasText: "def" }).count() > 0, "the keyword is highlighted");

    await content.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("main()\n# ünïcode ✓");
    await page.waitForFunction(() => document.querySelector(".tab.active.dirty"));

    await page.keyboard.press("Control+s");
    await page.waitForFunction(() => !document.querySelector(".tab.active.dirty"));
    // Autoindent may add blanks after the newline; what the editor holds is what must be on disk.
    const shown = await page.evaluate(() => window.wirebench.editors.activeTab().view.state.doc.toString());
    assert.match(shown, /^def main\(\):\n    print\('hi'\)\nmain\(\)\n *# ünïcode ✓$/);
    assert.deepEqual(await fs.readFile(file), Buffer.from(shown, "utf8"));

    // Undoing back to the saved text clears the mark; a new edit sets it again.
    await page.keyboard.type("x");
    await page.waitForFunction(() => document.querySelector(".tab.active.dirty"));
    await page.keyboard.press("Control+z");
    await page.waitForFunction(() => !document.querySelector(".tab.active.dirty"));

    // Opening the same file again brings its tab forward instead of a second one.
    await row(page, file).click();
    assert.equal(await page.locator(".tab").count(), 1);
  });
});

test("rename in place and delete with confirmation change the disk and the open tabs", async () => {
  await withWorkbench({ workspace: project }, async ({ page, workspace }) => {
    const oldPath = path.join(workspace, "b.txt");
    const newPath = path.join(workspace, "renamed.txt");
    await row(page, oldPath).click();
    await page.locator(`.tab[data-path="${oldPath}"]`).waitFor();

    await rowAction(page, oldPath, "rename");
    const field = page.locator(".inline-input");
    await field.fill("renamed.txt");
    await field.press("Enter");
    await row(page, newPath).waitFor();
    assert.equal(await exists(oldPath), false);
    assert.equal(await fs.readFile(newPath, "utf8"), "bee\n");
    // The open tab follows the file, and saves to its new path.
    await page.locator(`.tab[data-path="${newPath}"]`).waitFor();
    await page.locator(".view:not([hidden]) .cm-content").click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("more");
    await page.keyboard.press("Control+s");
    await page.waitForFunction(() => !document.querySelector(".tab.active.dirty"));
    assert.equal(await fs.readFile(newPath, "utf8"), "bee\nmore");
    assert.equal(await exists(oldPath), false);

    // Cancel keeps the folder; confirming removes it with what it holds.
    const src = path.join(workspace, "src");
    await rowAction(page, src, "delete");
    await page.locator('[data-role="cancel"]').click();
    assert.equal(await exists(src), true);
    await rowAction(page, src, "delete");
    await page.locator('[data-role="confirm"]').click();
    await row(page, src).waitFor({ state: "detached" });
    assert.equal(await exists(src), false);

    await rowAction(page, newPath, "delete");
    await page.locator('[data-role="confirm"]').click();
    await row(page, newPath).waitFor({ state: "detached" });
    assert.equal(await exists(newPath), false);
    assert.equal(await page.locator(`.tab[data-path="${newPath}"]`).count(), 0, "the deleted file's tab is closed");
  });
});

test("new files and folders are made where the selection is", async () => {
  await withWorkbench({ workspace: project }, async ({ page, workspace }) => {
    await row(page, path.join(workspace, "zeta")).click();
    await page.locator('[data-role="new-file"]').click();
    const field = page.locator(".inline-input");
    await field.fill("notes.md");
    await field.press("Enter");
    const made = path.join(workspace, "zeta", "notes.md");
    await page.locator(`.tab[data-path="${made}"]`).waitFor();
    assert.equal(await fs.readFile(made, "utf8"), "Lets get to coding!");

    // A new folder is offered for renaming at once.
    await row(page, workspace).click();
    await page.locator('[data-role="new-folder"]').click();
    await field.waitFor();
    await field.fill("lib");
    await field.press("Enter");
    await row(page, path.join(workspace, "lib")).waitFor();
    assert.equal((await fs.stat(path.join(workspace, "lib"))).isDirectory(), true);
    assert.equal(await exists(path.join(workspace, "NewFolder")), false);
  });
});

test("Run puts the file's command line into the terminal", async () => {
  await withWorkbench({ workspace: project }, async ({ page, workspace }) => {
    await row(page, path.join(workspace, "src")).click();
    for (const [file, want] of [
      [path.join(workspace, "main.py"), "python3 main.py"],
      [path.join(workspace, "src", "app.c"), "gcc src/app.c -o src/app && ./src/app"],
    ]) {
      await row(page, file).click();
      await page.locator(`.tab.active[data-path="${file}"]`).waitFor();
      await page.locator('[data-role="run-file"]').click();
      await page.waitForFunction((w) => document.querySelector('[data-role="term-input"]').value === w, want);
    }
  });
});
