// The terminal panel through the real backend: commands run end to end, cd
// moves the prompt, failures are marked, history works, and a "sudo" command
// takes its password from a masked field.
import assert from "node:assert/strict";
import fs from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";
import { runInTerminal, withWorkbench } from "./harness.mjs";

test("the terminal runs commands and follows cd", async () => {
  await withWorkbench({}, async ({ page, work }) => {
    const prompt = page.locator('[data-role="term-prompt"]');
    assert.equal(await prompt.textContent(), `${work}$`, "the prompt starts in the backend's own folder");

    const ok = await runInTerminal(page, "echo hello from the shell; echo to stderr >&2");
    assert.match(await ok.locator(".term-out").textContent(), /^hello from the shell\nto stderr$/);
    assert.equal(await ok.evaluate((e) => e.classList.contains("failed")), false);

    const bad = await runInTerminal(page, "echo broken; exit 3");
    assert.equal(await bad.evaluate((e) => e.classList.contains("failed")), true);
    assert.equal(await bad.locator(".term-out").textContent(), "broken");

    await fs.mkdir(path.join(work, "sub dir"));
    await runInTerminal(page, "cd sub dir");
    assert.equal(await prompt.textContent(), `${work}/sub dir$`);
    const pwd = await runInTerminal(page, "pwd");
    assert.equal(await pwd.locator(".term-out").textContent(), `${work}/sub dir`);

    const missing = await runInTerminal(page, "cd nowhere");
    assert.equal(await missing.evaluate((e) => e.classList.contains("failed")), true);
    assert.match(await missing.textContent(), /No such directory: /);
    assert.equal(await prompt.textContent(), `${work}/sub dir$`, "a failed cd leaves the prompt");

    // History: up walks back, down returns to the line being typed.
    const input = page.locator('[data-role="term-input"]');
    await input.fill("draft");
    await input.press("ArrowUp");
    assert.equal(await input.inputValue(), "cd nowhere");
    await input.press("ArrowUp");
    assert.equal(await input.inputValue(), "pwd");
    await input.press("ArrowDown");
    await input.press("ArrowDown");
    assert.equal(await input.inputValue(), "draft");
  });
});

test("a sudo command asks for a masked password and hands it to the command", async () => {
  // A stand-in whose name starts with "sudo": it reads the password line and
  // says whether it was the expected one, without echoing it.
  let bin;
  await withWorkbench(
    {
      prepare: async ({ tmp }) => {
        bin = path.join(tmp, "bin");
        await fs.mkdir(bin);
        const script = path.join(bin, "sudo-standin");
        await fs.writeFile(script, '#!/bin/sh\nread pw\nif [ "$pw" = "s3cret word" ]; then echo accepted; else echo "refused" >&2; exit 1; fi\n');
        await fs.chmod(script, 0o755);
      },
    },
    async ({ page }) => {
      const input = page.locator('[data-role="term-input"]');
      const password = page.locator('[data-role="term-password"]');
      for (const [typed, want, failed] of [
        ["s3cret word", "accepted", false],
        ["wrong", "refused", true],
      ]) {
        // The line must start with "sudo": a variable named so leads to the stand-in.
        await input.fill(`sudo_dir=${bin}; "$sudo_dir/sudo-standin"`);
        await input.press("Enter");
        await password.waitFor({ state: "visible" });
        assert.equal(await password.getAttribute("type"), "password");
        await password.fill(typed);
        await password.press("Enter");
        const entry = page.locator(".term-entry").last();
        await entry.and(page.locator(".done")).waitFor();
        assert.equal(await entry.locator(".term-out").textContent(), want);
        assert.equal(await entry.evaluate((e) => e.classList.contains("failed")), failed);
        assert.equal((await page.locator(".term-body").textContent()).includes(typed), false, "the password is never shown");
      }

      // Escape at the password prompt runs nothing.
      await input.fill(`sudo_dir=${bin}; "$sudo_dir/sudo-standin"`);
      await input.press("Enter");
      await password.press("Escape");
      assert.equal(await page.locator(".term-entry").last().evaluate((e) => e.classList.contains("cancelled")), true);
      assert.equal(await input.isVisible(), true);
    },
  );
});
