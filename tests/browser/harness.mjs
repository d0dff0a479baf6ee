// What every browser test needs: the real program with settings of its own (on the shared
// port when it is free, on a port of its own otherwise: a running Orvelo of the user is
// never met nor told to quit), the sample portal with its test switches, headless Chromium,
// and screenshots kept under the build folder.
import { spawn } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { chromium } from "playwright-core";

export const MARKER = "orvl";
export const build = path.resolve(process.env.ORVELO_BUILD || "build/test");
export const shots = path.join(build, "browser-screenshots");
fs.mkdirSync(shots, { recursive: true });

export const SAMPLE = { user: "demo.caja", pass: "Demo2026!", casfim: "2905" };

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A program that is not there fails the test at once instead of leaving it waiting.
function program(file) {
  if (!fs.existsSync(file)) throw new Error(`falta ${file}: compila primero la carpeta ${build}`);
  return file;
}

// The sample portal on an ephemeral port; resolves to { base, control(), stop() }.
export async function startPortal() {
  const child = spawn(program(path.join(build, "tools/demo/demo-portal")), ["--control"], {
    stdio: ["ignore", "pipe", "inherit"],
    env: { ...process.env, ASAN_OPTIONS: "detect_leaks=0" },
  });
  const [line] = await once(readline.createInterface({ input: child.stdout }), "line");
  const base = line.trim();
  return {
    base,
    async control(what) {
      const r = await fetch(base + "/_control/" + what);
      if (!r.ok) throw new Error("control " + what + ": " + r.status);
    },
    async stop() {
      child.kill("SIGTERM");
      await once(child, "exit");
    },
  };
}

// The program as a user would start it (without opening a browser), with APPDATA and HOME in
// a fresh folder and an xdg-open stand-in that records which folders it was asked to open.
// `tools` adds stand-in programs by name (a folder dialog, say) to the program's PATH.
export async function startOrvelo({ portalBase, manifestURL = "", binary, tools = {} } = {}) {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "orvelo-browser-"));
  const bin = path.join(tmp, "bin");
  fs.mkdirSync(bin);
  const opened = path.join(tmp, "opened.txt");
  fs.writeFileSync(path.join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, {
    mode: 0o755,
  });
  for (const [name, script] of Object.entries(tools)) fs.writeFileSync(path.join(bin, name), script, { mode: 0o755 });
  const launcher = path.join(tmp, "appdata/Tandril/abrir.html");
  const dest = path.join(tmp, "Descargas");
  const exe = program(binary || path.join(build, "app/orvelo"));
  const child = spawn(exe, [], {
    stdio: ["ignore", "inherit", "inherit"],
    env: {
      PATH: bin + ":/usr/bin:/bin",
      APPDATA: path.join(tmp, "appdata"),
      HOME: path.join(tmp, "home"),
      XDG_CONFIG_HOME: path.join(tmp, "xdg"),
      CNBV_NOBROWSER: "1",
      CNBV_BASE: portalBase || "http://127.0.0.1:9",
      CNBV_UPDATE_URL: manifestURL || "http://127.0.0.1:9/manifest.json",
      ASAN_OPTIONS: "detect_leaks=0",
    },
  });
  let exited = false;
  child.on("exit", () => (exited = true));
  // The program writes the page's address with its key into the data folder once it serves.
  let target = null;
  for (let i = 0; ; i++) {
    if (exited) throw new Error("orvelo ended at start");
    if (fs.existsSync(launcher)) target = /location\.replace\("([^"]*)"\)/.exec(fs.readFileSync(launcher, "utf8"));
    if (target) break;
    if (i > 300) throw new Error("orvelo did not start serving");
    await sleep(50);
  }
  const url = new URL(target[1]);
  const o = {
    tmp,
    dest,
    root: url.origin,
    key: url.hash.slice("#k=".length),
    launcher,
    configPath: path.join(tmp, "appdata/Tandril/config.json"),
    config: () => JSON.parse(fs.readFileSync(o.configPath, "utf8")),
    opened: () => (fs.existsSync(opened) ? fs.readFileSync(opened, "utf8").split("\n").filter(Boolean) : []),
    api: (p, body, method) => api(o, p, body, method),
    async waitIdle() {
      for (let i = 0; i < 1200; i++) {
        if (!(await o.api("/api/status")).running) return;
        await sleep(100);
      }
      throw new Error("the job did not end");
    },
    async stop() {
      if (exited) return;
      const gone = once(child, "exit");
      try {
        await o.api("/api/quit", {});
      } catch {
        child.kill("SIGKILL");
      }
      await gone;
      fs.rmSync(tmp, { recursive: true, force: true });
    },
  };
  await o.api("/api/folder", { Folder: dest });
  return o;
}

// The local API as another tab of the same user would call it.
async function api(app, p, body, method) {
  const r = await fetch(app.root + p, {
    method: method || (body !== undefined ? "POST" : "GET"),
    headers: { "X-App": MARKER, "X-App-Key": app.key, "Content-Type": "application/json" },
    body: body !== undefined ? JSON.stringify(body) : undefined,
  });
  const text = await r.text();
  if (!r.ok) throw new Error(text.trim());
  return JSON.parse(text);
}

export async function launch() {
  return chromium.launch({ executablePath: process.env.CHROMIUM || "/usr/bin/chromium", headless: true });
}

// A page with every dialog recorded (and confirmed) and every API request recorded. The tab
// holds the key as one opened through the program's launcher does.
export async function openPage(browser, app, fragment = "", viewport = { width: 900, height: 1000 }) {
  const context = await browser.newContext({ viewport });
  await context.addInitScript((key) => sessionStorage.setItem("orvelo-key", key), app.key);
  const page = await context.newPage();
  const dialogs = [];
  const requests = [];
  page.on("dialog", async (d) => {
    dialogs.push({ type: d.type(), message: d.message() });
    await d.accept();
  });
  page.on("request", (r) => {
    if (r.url().includes("/api/")) requests.push({ url: new URL(r.url()).pathname, method: r.method(), body: r.postData() });
  });
  await page.goto(app.root + "/" + fragment);
  await page.waitForFunction(() => document.getElementById("ver").textContent.startsWith("Versión "));
  return { page, dialogs, requests, close: () => context.close() };
}

export async function shot(page, name) {
  await page.screenshot({ path: path.join(shots, name + ".png"), fullPage: true });
}
