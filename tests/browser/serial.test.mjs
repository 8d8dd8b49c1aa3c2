// The serial panel against the real backend and a pseudo-terminal pair made by
// socat: the page reads one end, the test writes to (or reads from) the other.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { parsePlotLine } from "../../web-src/panels/serial-parse.js";
import { startWorkbench } from "./harness.mjs";

test("the plotter takes numbers and label:number fields and nothing else", () => {
  const cases = [
    ["12", [["value 1", 12]]],
    ["1 2.5\t-3", [["value 1", 1], ["value 2", 2.5], ["value 3", -3]]],
    ["1,2, 3", [["value 1", 1], ["value 2", 2], ["value 3", 3]]],
    ["temp:21.5,hum:40", [["temp", 21.5], ["hum", 40]]],
    ["temp: 21.5  hum : 4e1", [["temp", 21.5], ["hum", 40]]],
    ["a:1 7", [["a", 1], ["value 2", 7]]],
    ["  .5  \r", [["value 1", 0.5]]],
    ["", null],
    ["Booting...", null],
    ["temp:warm", null],
    ["1 2 x", null],
    [":5", null],
    ["0x10", null],
    ["NaN", null],
  ];
  for (const [line, want] of cases) assert.deepEqual(parsePlotLine(line), want, JSON.stringify(line));
});

// Two linked pseudo-terminals; `a` and `b` are their paths (symlinks to /dev/pts/N).
async function ptyPair(dir) {
  const a = path.join(dir, "ttyA");
  const b = path.join(dir, "ttyB");
  const proc = spawn("socat", ["-d", "-d", `pty,raw,echo=0,link=${a}`, `pty,raw,echo=0,link=${b}`], { stdio: ["ignore", "ignore", "pipe"] });
  for (let i = 0; ; i++) {
    const ready = await Promise.all([fs.stat(a), fs.stat(b)]).then(() => true, () => false);
    if (ready) break;
    if (i > 100) throw new Error("socat made no pseudo-terminals");
    await new Promise((r) => setTimeout(r, 50));
  }
  // Held open for the whole run, so that socat never sees its far end closed.
  const writer = await fs.open(b, "r+");
  return {
    a,
    b,
    write: (text) => writer.write(text),
    async close() {
      await writer.close();
      proc.kill();
      await once(proc, "exit");
    },
  };
}

describe("serial panel", () => {
  let wb, page, pty, dir;

  before(async () => {
    dir = await fs.mkdtemp(path.join(os.tmpdir(), "wb-serial-"));
    pty = await ptyPair(dir);
    wb = await startWorkbench({
      prepare: async ({ root }) => {
        const table = { Blink: { upload_command: "flash --port {port} --image {file}" } };
        await fs.writeFile(path.join(root, "data", "mcu.json"), JSON.stringify(table));
      },
    });
    page = wb.page;
    await page.click('[data-tab="serial"]');
  });

  after(async () => {
    await wb?.close();
    await pty?.close();
    await fs.rm(dir, { recursive: true, force: true });
  });

  const state = () => page.locator(".wb-serial-monitor .wb-state");
  const shownLines = () => page.locator(".wb-lines .wb-line > span:last-child").allTextContents();

  async function connect(port) {
    await page.fill('input[name="monitor-port"]', port);
    await page.selectOption('select[name="monitor-baud"]', "9600");
    await page.click('[data-role="serial-connect"]');
  }

  // Connects to the pty and waits until a line gets through: bytes written
  // before the backend has the port open may be flushed away by its open.
  async function connectAndSync(word) {
    await page.click('.wb-serial .wb-tabs button:has-text("Monitor")');
    await connect(pty.a);
    await page.waitForFunction(() => document.querySelector(".wb-serial-monitor .wb-state").textContent.startsWith("Reading"));
    for (let i = 0; !(await shownLines()).includes(word); i++) {
      assert.ok(i < 50, "no line reached the monitor");
      await pty.write(`${word}\n`);
      await page.waitForTimeout(100);
    }
    await page.click('.wb-serial-monitor button:has-text("Clear")');
  }

  async function disconnect() {
    await page.click('.wb-serial .wb-tabs button:has-text("Monitor")');
    await page.click('[data-role="serial-connect"]');
    await page.waitForFunction(() => document.querySelector(".wb-serial-monitor .wb-state").textContent === "Disconnected");
  }

  test("the monitor shows a board's lines, filters them and stops on disconnect", async () => {
    await connectAndSync("hello");

    const sent = ["temp:20 hum:40", "boot done, waiting", "temp:21 hum:41", "<b>not markup</b>", "1,2,3"];
    await pty.write(sent.map((l) => `${l}\r\n`).join(""));
    await page.waitForFunction((n) => document.querySelectorAll(".wb-lines .wb-line").length >= n, sent.length);
    assert.deepEqual((await shownLines()).slice(-sent.length), sent);
    assert.equal(await page.locator(".wb-lines b").count(), 0, "device text must never become markup");

    const stamp = page.locator(".wb-lines .wb-stamp").first();
    assert.equal(await stamp.isVisible(), false);
    await page.check('input[name="stamps"]');
    assert.match(await stamp.textContent(), /^\d\d:\d\d:\d\d\.\d{3} $/);
    assert.equal(await stamp.isVisible(), true);

    await page.fill('input[name="filter"]', "TEMP");
    await page.waitForFunction(() => document.querySelectorAll(".wb-lines .wb-line").length === 2);
    assert.deepEqual(await shownLines(), ["temp:20 hum:40", "temp:21 hum:41"]);
    await page.fill('input[name="filter"]', "");
    await page.waitForFunction((n) => document.querySelectorAll(".wb-lines .wb-line").length === n, sent.length);

    await disconnect();
    assert.equal(await page.textContent('[data-role="serial-connect"]'), "Connect");
    await pty.write("after the stop\n");
    await page.waitForTimeout(1500);
    assert.ok(!(await shownLines()).includes("after the stop"));
  });

  test("the plotter draws one series per label from the numeric lines", async () => {
    await page.click('.wb-serial .wb-tabs button:has-text("Plotter")');
    await page.click('.wb-serial-plotter button:has-text("Clear")');
    await connectAndSync("sync");
    const samples = 200;
    let text = "";
    for (let i = 0; i < samples; i++) text += `sin:${Math.sin(i / 10).toFixed(3)} cos:${Math.cos(i / 10).toFixed(3)}\n`;
    await pty.write(`${text}not a number\n`);
    await page.waitForFunction(() => [...document.querySelectorAll(".wb-line")].some((l) => l.textContent.endsWith("not a number")));

    await page.click('.wb-serial .wb-tabs button:has-text("Plotter")');
    await page.waitForFunction((n) => document.querySelector(".wb-plot").uplot?.data[0].length === n, samples);
    const drawn = await page.evaluate(() => {
      const u = document.querySelector(".wb-plot").uplot;
      return { labels: u.series.slice(1).map((s) => s.label), first: u.data.slice(1).map((c) => c[0]), width: u.width };
    });
    assert.deepEqual(drawn.labels, ["sin", "cos"]);
    assert.deepEqual(drawn.first, [0, 1]);
    assert.ok(drawn.width > 0);

    // Paused: new samples are kept but not drawn until the plot resumes.
    await page.click(".wb-plot-pause");
    await pty.write("sin:5 cos:5\n");
    await page.click('.wb-serial .wb-tabs button:has-text("Monitor")');
    await page.waitForFunction(() => [...document.querySelectorAll(".wb-line")].some((l) => l.textContent.endsWith("sin:5 cos:5")));
    await page.click('.wb-serial .wb-tabs button:has-text("Plotter")');
    await page.waitForTimeout(200);
    assert.equal(await page.evaluate(() => document.querySelector(".wb-plot").uplot.data[0].length), samples);
    await page.click(".wb-plot-pause");
    await page.waitForFunction((n) => document.querySelector(".wb-plot").uplot.data[0].length === n, samples + 1);

    await disconnect();
  });

  test("the monitor keeps the newest 10,000 lines and stops following while scrolled up", async () => {
    await connectAndSync("history");
    let text = "";
    for (let i = 0; i < 10050; i++) text += `n ${i}\n`;
    await pty.write(text);
    await page.waitForFunction(() => [...document.querySelectorAll(".wb-line")].some((l) => l.textContent.endsWith("n 10049")), null, { timeout: 30000 });
    const firstInView = () => page.evaluate(() => {
      const host = document.querySelector(".wb-lines");
      const top = host.getBoundingClientRect().top;
      const line = [...host.querySelectorAll(".wb-line")].find((l) => l.getBoundingClientRect().bottom > top + 1);
      return line.lastChild.textContent;
    });

    await page.evaluate(() => (document.querySelector(".wb-lines").scrollTop = 0));
    await page.waitForSelector(".wb-follow:visible");
    await page.waitForFunction(() => document.querySelector(".wb-line").lastChild.textContent === "n 50");
    assert.equal(await firstInView(), "n 50");

    // A new line pushes the oldest out; the reader's place stays where it was.
    await pty.write("one more\n");
    await page.waitForFunction(() => document.querySelector(".wb-line").lastChild.textContent === "n 51");
    assert.equal(await firstInView(), "n 51");
    assert.equal(await page.isVisible(".wb-follow"), true);

    await page.click(".wb-follow");
    await page.waitForFunction(() => [...document.querySelectorAll(".wb-line")].some((l) => l.textContent.endsWith("one more")));
    assert.equal(await page.isVisible(".wb-follow"), false);
    await disconnect();
  });

  test("a port that does not open is reported and the panel can connect again", async () => {
    const missing = path.join(dir, "no-such-tty");
    await connect(missing);
    await page.waitForFunction(() => document.querySelector(".wb-serial-monitor .wb-state").dataset.kind === "error");
    assert.match(await state().textContent(), /no-such-tty/);
    assert.equal(await page.textContent('[data-role="serial-connect"]'), "Connect");
    assert.equal(await page.isEditable('input[name="monitor-port"]'), true);
  });

  test("upload sends the firmware byte for byte and reports its end; a missing file is an error", async () => {
    const firmware = path.join(dir, "blink.bin");
    const bytes = Buffer.alloc(20000); // about twenty chunks: long enough to see "uploading"
    for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7) % 256;
    await fs.writeFile(firmware, bytes);

    // The board's side: everything that arrives on the other end.
    const reader = spawn("cat", [pty.b], { stdio: ["ignore", "pipe", "ignore"] });
    const received = [];
    reader.stdout.on("data", (chunk) => received.push(chunk));
    try {
      await page.click('.wb-serial .wb-tabs button:has-text("Upload")');
      await page.fill('input[name="upload-port"]', pty.a);
      await page.selectOption('select[name="upload-baud"]', "custom");
      await page.fill('input[name="upload-baud-custom"]', "57600");
      await page.fill('input[name="firmware"]', firmware);
      const upload = page.locator(".wb-serial-upload .wb-state");
      await page.click(".wb-upload");
      assert.equal(await upload.textContent(), "uploading");
      await page.waitForFunction(() => document.querySelector(".wb-serial-upload .wb-state").textContent !== "uploading");
      assert.equal(await upload.textContent(), "Upload complete.");
      for (let i = 0; Buffer.concat(received).length < bytes.length && i < 50; i++) await new Promise((r) => setTimeout(r, 100));
      assert.ok(Buffer.concat(received).equals(bytes), `received ${Buffer.concat(received).length} of ${bytes.length} bytes`);

      await page.fill('input[name="firmware"]', path.join(dir, "missing.bin"));
      await page.click(".wb-upload");
      await page.waitForFunction(() => document.querySelector(".wb-serial-upload .wb-state").dataset.kind === "error");
      assert.match(await upload.textContent(), /No such file/i);
      assert.equal(await page.isEnabled(".wb-upload"), true);
    } finally {
      reader.kill();
    }
  });

  test("the chip's upload command lands in the terminal's input line", async () => {
    await page.click('.wb-serial .wb-tabs button:has-text("Upload")');
    await page.fill('input[name="upload-port"]', "/dev/ttyACM0");
    await page.fill('input[name="firmware"]', "build/app.bin");
    await page.fill('input[name="chip"]', "Blink");
    await page.click('.wb-serial-upload button:has-text("terminal")');
    const input = page.locator('[data-role="term-input"]');
    await input.waitFor({ state: "visible" });
    await page.waitForFunction(() => document.querySelector('[data-role="term-input"]').value !== "");
    assert.equal(await input.inputValue(), "flash --port /dev/ttyACM0 --image build/app.bin");

    // A chip the table does not hold is the backend's failure, shown in the panel.
    await page.click('[data-tab="serial"]');
    await page.fill('input[name="chip"]', "blink");
    await page.click('.wb-serial-upload button:has-text("terminal")');
    await page.waitForFunction(() => document.querySelector(".wb-serial-upload .wb-state").dataset.kind === "error");
  });
});
