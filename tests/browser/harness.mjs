// Starts the real backend on a fresh copy of the resource root and opens its
// page in headless Chromium. Shared by every browser test.
//
//   const wb = await startWorkbench({ prepare: async (root) => {...} });
//   ... wb.page, wb.root, wb.work, wb.address ...
//   await wb.close();
//
// The binary and the resource root are copied into a temporary folder, and the
// backend runs from another one, so no test writes into the build. Pickers
// would block, so a test that needs a workspace writes it into
// data/info.json before the start (see setLastWorkspace); the page reopens it.
import { spawn } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { chromium } from "playwright-core";

export const CHROMIUM = process.env.WB_CHROMIUM || "/usr/bin/chromium";

const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--headless",
  "--disable-gpu",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

function required(name) {
  const v = process.env[name];
  if (!v) throw new Error(`${name} is not set: run the browser tests through ctest, or set it to the built ${name === "WB_BINARY" ? "wirebench" : "resources folder"}`);
  return v;
}

export async function setLastWorkspace(root, folder) {
  const file = path.join(root, "data", "info.json");
  const info = JSON.parse(await fs.readFile(file, "utf8"));
  info.LastWorkspace = folder;
  await fs.writeFile(file, JSON.stringify(info, null, 4));
}

// Starts the backend only. Resolves once the address line is printed.
// `env` adds to the backend's environment; `envFrom(ctx)` does the same with
// paths of the temporary tree, which are known only once it exists.
export async function startBackend({ prepare, env = {}, envFrom } = {}) {
  const binary = required("WB_BINARY");
  const resources = required("WB_RESOURCES");
  const tmp = await fs.mkdtemp(path.join(os.tmpdir(), "wb-browser-"));
  const appDir = path.join(tmp, "app");
  const work = path.join(tmp, "work");
  const root = path.join(appDir, "resources");
  await fs.mkdir(work, { recursive: true });
  await fs.mkdir(appDir, { recursive: true });
  await fs.copyFile(binary, path.join(appDir, "wirebench"));
  await fs.chmod(path.join(appDir, "wirebench"), 0o755);
  await fs.cp(resources, root, { recursive: true, dereference: true });
  if (prepare) await prepare({ root, work, tmp });
  if (envFrom) env = { ...env, ...envFrom({ root, work, tmp }) };

  const proc = spawn(path.join(appDir, "wirebench"), [], {
    cwd: work,
    env: { ...process.env, BROWSER: "none", ...env },
    stdio: ["pipe", "pipe", "pipe"],
  });
  let stderr = "";
  proc.stderr.on("data", (d) => {
    stderr += d;
  });
  const lines = [];
  const rl = readline.createInterface({ input: proc.stdout });
  const address = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no address within 15 s; stdout: ${lines.join("|")} stderr: ${stderr}`)), 15000);
    rl.on("line", (line) => {
      lines.push(line);
      if (lines.length === 8) {
        clearTimeout(timer);
        resolve(line.trim());
      }
    });
    proc.on("exit", (code, sig) => {
      clearTimeout(timer);
      reject(new Error(`backend ended before its address (code ${code}, signal ${sig}); stderr: ${stderr}`));
    });
  });
  const exited = once(proc, "exit");

  return {
    proc,
    tmp,
    root,
    work,
    address,
    stdoutLines: lines,
    stderr: () => stderr,
    async stop() {
      if (proc.exitCode === null && proc.signalCode === null) {
        proc.kill("SIGTERM");
        const t = setTimeout(() => proc.kill("SIGKILL"), 3000);
        await exited;
        clearTimeout(t);
      }
      await fs.rm(tmp, { recursive: true, force: true });
    },
  };
}

// Starts the backend and opens its page. `workspace`, when given, is a
// function that fills a folder (created inside the temp tree) and makes it
// the last workspace.
export async function startWorkbench({ prepare, workspace, env, envFrom, viewport = { width: 1200, height: 800 } } = {}) {
  let workspaceDir = null;
  const backend = await startBackend({
    env,
    envFrom,
    prepare: async (ctx) => {
      if (workspace) {
        workspaceDir = path.join(ctx.tmp, "project");
        await fs.mkdir(workspaceDir, { recursive: true });
        await workspace(workspaceDir);
        await setLastWorkspace(ctx.root, workspaceDir);
      }
      if (prepare) await prepare(ctx);
    },
  });
  const profile = await fs.mkdtemp(path.join(os.tmpdir(), "wb-chromium-"));
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM,
      headless: true,
      args: CHROMIUM_ARGS,
      viewport,
    });
  } catch (e) {
    await backend.stop();
    await fs.rm(profile, { recursive: true, force: true });
    throw e;
  }
  const page = context.pages()[0] || (await context.newPage());
  const consoleErrors = [];
  page.on("console", (m) => {
    if (m.type() === "error") consoleErrors.push(m.text());
  });
  page.on("pageerror", (e) => consoleErrors.push(String(e)));
  await page.goto(backend.address);
  // The workbench is up once it has restored the workspace and the terminal
  // shows its first prompt.
  await page.waitForFunction(() => {
    const p = document.querySelector('[data-role="term-prompt"]');
    return document.body.dataset.ready === "true" && p && p.textContent.endsWith("$") && p.textContent !== "?$";
  }, null, { timeout: 15000 });
  if (workspaceDir) await page.waitForSelector(`.tree-row[data-path="${workspaceDir}"]`, { timeout: 15000 });

  return {
    ...backend,
    page,
    context,
    workspace: workspaceDir,
    consoleErrors,
    // Calls the backend through the page's own bridge.
    call: (name, ...args) => page.evaluate(([n, a]) => window.wirebench.app.bridge.call(n, ...a), [name, args]),
    async close() {
      await context.close().catch(() => {});
      await fs.rm(profile, { recursive: true, force: true });
      await backend.stop();
    },
  };
}

// Runs `body` with a fresh workbench and always cleans up.
export async function withWorkbench(options, body) {
  const wb = await startWorkbench(options);
  try {
    return await body(wb);
  } finally {
    await wb.close();
  }
}

// Types a command into the terminal and waits for its entry to finish.
export async function runInTerminal(page, cmd) {
  const before = await page.locator(".term-entry").count();
  const input = page.locator('[data-role="term-input"]');
  await input.fill(cmd);
  await input.press("Enter");
  const entry = page.locator(".term-entry").nth(before);
  await entry.and(page.locator(".done")).waitFor();
  return entry;
}
