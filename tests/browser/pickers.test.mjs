// Open Folder, Open File and Picture through the page, with a stand-in picker
// program on the PATH that answers what the test chose (the real ones would
// wait for a person).
import assert from "node:assert/strict";
import fs from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";
import { withWorkbench } from "./harness.mjs";

// The smallest valid PNG: one red pixel.
const PNG = Buffer.from(
  "89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de0000000c4944415408d763f8cfc000000301010018dd8db40000000049454e44ae426082",
  "hex",
);

async function standInPicker({ tmp }) {
  const bin = path.join(tmp, "bin");
  await fs.mkdir(bin);
  const folder = path.join(tmp, "picked project");
  await fs.mkdir(folder);
  await fs.writeFile(path.join(folder, "hello.js"), "console.log('hi');\n");
  await fs.writeFile(path.join(tmp, "my picture.png"), PNG);
  // Answers by the kind of picker the arguments ask for; an empty answer
  // file means "cancelled" (status 1).
  const script = `#!/bin/sh
case "$*" in
  *--directory*) answer="$PICK_FOLDER" ;;
  *--file-filter*) answer="$PICK_PICTURE" ;;
  *) answer="$PICK_FILE" ;;
esac
[ -n "$answer" ] || exit 1
echo "$answer"
`;
  await fs.writeFile(path.join(bin, "zenity"), script);
  await fs.chmod(path.join(bin, "zenity"), 0o755);
}

test("the pickers open a workspace, a file and a picture in the page", async () => {
  let tmp;
  await withWorkbench(
    {
      prepare: async (ctx) => {
        tmp = ctx.tmp;
        await standInPicker(ctx);
      },
      envFrom: (ctx) => ({
        PATH: `${path.join(ctx.tmp, "bin")}:${process.env.PATH}`,
        PICK_FOLDER: path.join(ctx.tmp, "picked project"),
        PICK_FILE: path.join(ctx.tmp, "picked project", "hello.js"),
        PICK_PICTURE: path.join(ctx.tmp, "my picture.png"),
      }),
    },
    async ({ page, root }) => {
      const folder = path.join(tmp, "picked project");

      await page.locator('[data-role="open-folder"]').click();
      await page.locator(`.tree-row[data-path="${folder}/hello.js"]`).waitFor();
      // The terminal follows into the new workspace.
      await page.waitForFunction((want) => document.querySelector('[data-role="term-prompt"]').textContent === want, `${folder}$`);
      const info = JSON.parse(await fs.readFile(path.join(root, "data", "info.json"), "utf8"));
      assert.equal(info.LastWorkspace, folder, "the workspace is remembered for the next start");

      await page.locator('[data-role="open-file"]').click();
      await page.locator(`.tab.active[data-path="${folder}/hello.js"]`).waitFor();

      await page.locator('[data-role="show-picture"]').click();
      const img = page.locator('[data-role="picture"]');
      await img.waitFor();
      await page.waitForFunction((el) => el.complete && el.naturalWidth === 1, await img.elementHandle());
      assert.equal(await page.locator(".tab.active .tab-title").textContent(), "my picture.png");
    },
  );
});
