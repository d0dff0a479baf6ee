// The update card: a manifest signed with the tests' own key, served from 127.0.0.1, read by
// a program built to trust that key (ORVELO_KEYED, see run.sh).
import assert from "node:assert/strict";
import crypto from "node:crypto";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";
import { SAMPLE, launch, openPage, shot, startOrvelo, startPortal } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const keyed = process.env.ORVELO_KEYED || "";
const privateKey = crypto.createPrivateKey(fs.readFileSync(path.join(here, "update-test-key.pem")));

let browser;
let portal;
let server;
let manifest = {};
let base = "";
let manifestReads = 0;

// A manifest for `version` whose digest names other bytes than those served, so that an
// installation stops at the digest check and never replaces anything.
function signedManifest(version) {
  const digest = crypto.createHash("sha256").update("otro programa").digest("hex");
  const firma = crypto.sign(null, Buffer.from(`ORVELO-UPD|${version}|${digest}`), privateKey).toString("base64");
  return {
    version,
    archivo: base + "/Orvelo.exe",
    sha256: digest,
    firma,
    notas: "Descarga más rápida;  ; Extractos con <alias> ",
    fecha: "20/12/2026",
  };
}

before(async () => {
  browser = await launch();
  portal = await startPortal();
  server = http.createServer((req, res) => {
    const { pathname } = new URL(req.url, "http://127.0.0.1");
    if (pathname === "/manifest.json") {
      manifestReads++;
      res.setHeader("Content-Type", "application/json");
      res.end(JSON.stringify(manifest));
    } else if (pathname === "/Orvelo.exe") {
      res.end("no es el programa firmado");
    } else {
      res.statusCode = 404;
      res.end();
    }
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  base = `http://127.0.0.1:${server.address().port}`;
});
after(async () => {
  await browser?.close();
  await portal?.stop();
  server?.close();
});

// The program runs from a copy, so that whatever an installation does stays in a temporary
// folder.
async function withKeyedApp(fn) {
  assert.ok(keyed, "ORVELO_KEYED names no program: run the browser tests through run.sh");
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "orvelo-keyed-"));
  const binary = path.join(dir, "orvelo");
  fs.copyFileSync(keyed, binary);
  fs.chmodSync(binary, 0o755);
  const app = await startOrvelo({ portalBase: portal.base, manifestURL: base + "/manifest.json", binary });
  let view;
  try {
    view = await openPage(browser, app);
    await fn({ app, binary, ...view });
  } finally {
    await view?.close();
    await app.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

test("a signed newer manifest shows the update card; a failed installation says why", () =>
  withKeyedApp(async ({ app, binary, page }) => {
    manifest = signedManifest("17");
    assert.equal(await page.locator("#updBox").isVisible(), false);
    await page.click("#chkUpd");
    await page.waitForFunction(() => document.getElementById("chkUpd").textContent === "¡Hay una versión nueva! (arriba)");
    await page.locator("#updBox").waitFor({ state: "visible" });
    assert.equal(await page.locator("#updTitle").innerText(), "🎉 Hay una nueva versión de Orvelo: la 17 (20/12/2026)");
    assert.deepEqual(await page.locator("#updNotes li").allTextContents(), ["Descarga más rápida", "Extractos con <alias>"]);
    assert.match(await page.locator("#updMsg").innerText(), /cuentas/);
    assert.equal(await page.locator("#updBtn").isDisabled(), false);
    await shot(page, "12-actualizacion-disponible");

    // A running job holds the installation back.
    await app.api("/api/account", { Name: "Caja Demo", User: SAMPLE.user, Pass: SAMPLE.pass });
    await portal.control("delay?ms=1500");
    const id = (await app.api("/api/state")).accounts[0].ID;
    await app.api("/api/run", { IDs: [id], Mode: "nuevos", Since: "", Extract: false });
    await page.evaluate(() => poll());
    await page.waitForFunction(() => document.getElementById("updBtn").disabled);
    assert.equal(await page.getAttribute("#updBtn", "title"), "Espera a que termine la descarga en curso");
    await portal.control("delay?ms=0");
    await app.waitIdle();
    await page.evaluate(() => poll());
    await page.waitForFunction(() => !document.getElementById("updBtn").disabled);

    await page.click("#updBtn");
    await page.waitForFunction(() => document.getElementById("updMsg").textContent.startsWith("⚠ "));
    assert.equal(await page.locator("#updBtn").isDisabled(), false);
    assert.notEqual((await page.locator("#updMsg").innerText()).trim(), "⚠");
    await shot(page, "13-actualizacion-fallida");
    // Nothing was swapped in.
    assert.equal(fs.statSync(binary).size, fs.statSync(keyed).size);
  }));

test("a manifest of the running version leaves the card hidden", () =>
  withKeyedApp(async ({ page }) => {
    manifest = signedManifest("16");
    const reads = manifestReads;
    await page.click("#chkUpd");
    await page.waitForFunction(() => document.getElementById("chkUpd").textContent === "Ya tienes la versión más reciente");
    assert.equal(await page.locator("#updBox").isVisible(), false);
    assert.ok(manifestReads > reads);
  }));
