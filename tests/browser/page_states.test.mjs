// The page in the states that look alive but are not, and in the ones where something failed
// on the way: a tab without the key, a program that has ended, the launcher with no program
// behind it, an account folder locked during a run, letters downloaded before extraction was
// ticked, and the checks that come before a failure. Each state is looked at at 1280 and
// 390 px (screenshots in <build>/browser-screenshots).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { SAMPLE, launch, openPage, shot, startOrvelo, startPortal } from "./harness.mjs";

let browser;
let portal;

before(async () => {
  browser = await launch();
  portal = await startPortal();
});
after(async () => {
  await browser?.close();
  await portal?.stop();
});

const WIDE = { width: 1280, height: 800 };
const PHONE = { width: 390, height: 844 };

async function withApp(fn, { viewport = WIDE, tools } = {}) {
  await portal.control("outage?status=0");
  await portal.control("delay?ms=0");
  const app = await startOrvelo({ portalBase: portal.base, tools });
  let view;
  try {
    view = await openPage(browser, app, "", viewport);
    await fn({ app, ...view });
  } finally {
    await view?.close();
    await app.stop();
  }
}

const visible = (page, sel) => page.locator(sel).isVisible();
const text = (page, sel) => page.locator(sel).innerText();

async function reloadPage(page) {
  await page.reload();
  await page.waitForFunction(() => document.getElementById("ver").textContent.startsWith("Versión "));
}

// Both widths of one state; the page must not scroll sideways on the phone.
async function shots(page, name) {
  await page.setViewportSize(WIDE);
  await shot(page, name + "-1280");
  await page.setViewportSize(PHONE);
  assert.ok((await page.evaluate(() => document.documentElement.scrollWidth)) <= PHONE.width, name);
  await shot(page, name + "-390");
  await page.setViewportSize(WIDE);
}

// chattr +i: the folder takes no new entry, even from root, as a folder locked by the system.
function lock(folder, on) {
  execFileSync("chattr", [on ? "+i" : "-i", folder]);
}

const EXTRACT_HEADER = ["Fecha del oficio", "Nombre", "Alias", "RFC", "CURP", "Fecha de nacimiento", "Acción", "Detalle",
  "No. de oficio", "Acuerdo", "ID aviso", "Fecha del aviso", "Documento", "Revisar", "Archivo"];
const csvLine = (cells) => cells.map((c) => '"' + c + '"').join(",") + "\r\n";

// A customer file with one person of the accumulated extract written beside it.
function screeningFiles(app, account) {
  const cartera = path.join(app.tmp, "clientes.csv");
  fs.writeFileSync(cartera, "No. de cliente;Nombre completo;RFC\r\nC-1;JUAN PEREZ LOPEZ;PELJ800101AB1\r\nC-2;Nadie Conocido;\r\n");
  const folder = path.join(app.dest, account);
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, "Extracto de oficios (acumulado).csv"), "\uFEFF" + csvLine(EXTRACT_HEADER) +
    csvLine(["01/12/2026", "PÉREZ LÓPEZ JUAN", "", "PELJ800101AB1", "", "", "Agregar", "", "110/F/A-1/2026", "", "7", "02/12/2026", "Oficio", "", "o.pdf"]));
  return cartera;
}

test("a tab without the key shows only what to do and asks the program nothing", () =>
  withApp(async ({ app }) => {
    const context = await browser.newContext({ viewport: WIDE });
    try {
      const page = await context.newPage();
      const asked = [];
      page.on("request", (r) => r.url().includes("/api/") && asked.push(r.url()));
      await page.goto(app.root + "/");
      await page.locator("#accessBox").waitFor({ state: "visible" });
      assert.match(await text(page, "#accessBox"), /no tiene la llave de acceso/);
      for (const sel of ["#btnNew", "#noAcc", "#addBox", "#folder", "#pOn", "#updBox", ".closing"])
        assert.equal(await visible(page, sel), false, sel);
      await page.waitForTimeout(300);
      assert.deepEqual(asked, []);
      await shots(page, "40-pestana-sin-llave");
    } finally {
      await context.close();
    }
  }));

test("a page whose program has ended says so in Spanish after two failed polls, and nothing stays clickable", () =>
  withApp(async ({ app, page }) => {
    await page.clock.install();
    await reloadPage(page);
    await app.stop();
    // One lost poll may be a hiccup: the page still looks as it was.
    await page.clock.runFor(5100);
    await page.waitForTimeout(200);
    assert.equal(await visible(page, "#goneBox"), false);
    await page.clock.runFor(5100);
    await page.locator("#goneBox").waitFor({ state: "visible" });
    assert.match(await text(page, "#goneBox"), /^Orvelo está cerrado\.\n/);
    assert.match(await text(page, "#goneBox"), /vuelve a abrir Orvelo/);
    assert.equal(await page.title(), "Orvelo está cerrado");
    assert.equal(await page.evaluate(() => document.getElementById("btnNew").closest("section").inert), true);
    assert.equal(await page.evaluate(() => document.getElementById("goneBox").inert), false);
    await shots(page, "41-orvelo-cerrado");
  }));

test("the launcher with Orvelo not running says so in Spanish instead of the browser's error", () =>
  withApp(async ({ app }) => {
    // The program removes its data folder when the test stops it: the launcher is kept aside.
    const aside = fs.mkdtempSync(path.join(os.tmpdir(), "orvelo-abrir-"));
    const launcher = path.join(aside, "abrir.html");
    fs.copyFileSync(app.launcher, launcher);
    await app.stop();
    const context = await browser.newContext({ viewport: WIDE });
    try {
      const page = await context.newPage();
      await page.goto("file://" + launcher);
      await page.locator("#closed").waitFor({ state: "visible" });
      assert.equal(new URL(page.url()).protocol, "file:");
      assert.match(await text(page, "#closed"), /^Orvelo no se está ejecutando\n/);
      assert.match(await text(page, "#closed"), /Ábrelo desde su icono/);
      await shots(page, "42-abrir-sin-orvelo");
    } finally {
      await context.close();
      fs.rmSync(aside, { recursive: true, force: true });
    }
  }));

test("an account folder locked during a run: no success points at an unwritten file, each problem names the final file in Spanish, the card keeps its figures", () =>
  withApp(async ({ app, page }) => {
    await app.api("/api/account", { Name: "Caja Demo", User: SAMPLE.user, Pass: SAMPLE.pass });
    const id = app.config().accounts[0].id;
    const cartera = screeningFiles(app, "Caja Demo");
    await app.api("/api/account", { ID: id, Name: "Caja Demo", User: SAMPLE.user, Cartera: cartera });
    await app.api("/api/cruce", { ID: id });
    await reloadPage(page);
    await page.locator(".levels").waitFor();
    const folder = path.join(app.dest, "Caja Demo");
    // A changed customer key gives the run's screening something new to write.
    fs.writeFileSync(cartera, fs.readFileSync(cartera, "utf8").replace("C-1;", "C-10;"));
    await page.check("#extract");
    try {
      await portal.control("delay?ms=1500");
      await page.click("#btnNew");
      // Locked once the first notice's folder is there: the documents still arrive in it.
      for (let i = 0; i < 200 && !fs.readdirSync(folder).some((f) => f.includes("(204")); i++) await page.waitForTimeout(50);
      lock(folder, true);
      await portal.control("delay?ms=0");
      await page.locator("#result").waitFor({ state: "visible", timeout: 120000 });
    } finally {
      lock(folder, false);
    }
    const result = await text(page, "#result");
    assert.match(result, /^Listo: \d+ documento\(s\) descargado\(s\)/);
    assert.doesNotMatch(result, /Coincidencias|Extracto/);
    const problems = await text(page, "#error");
    const why = ": el sistema no permite esta operación";
    assert.ok(problems.includes("Caja Demo: No se pudo guardar ") || problems.includes("Caja Demo: no se pudo guardar "), problems);
    assert.ok(problems.includes(path.join(folder, "Bitacora ")) && problems.includes(why), problems);
    assert.doesNotMatch(problems, /\.tmp-|Operation not permitted|Permission denied/);
    assert.equal(fs.readdirSync(folder).some((f) => f.startsWith("Bitacora ")), false);
    // The card keeps the last good screening's figures beside the warning.
    await page.locator(".cruceProblem").waitFor();
    assert.match(await text(page, ".cruceProblem"), /el sistema no permite esta operación/);
    assert.deepEqual(await page.locator(".levels span").allInnerTexts(),
      ["Coincidencia exacta: 1", "Coincidencia probable: 0", "Homónimo: 0"]);
    await shots(page, "43-carpeta-bloqueada");
  }));

test("letters downloaded with extraction off are read by the next run that extracts; «Cruzar ahora» before says why", () =>
  withApp(async ({ app, page }) => {
    await app.api("/api/account", { Name: "Caja Demo", User: SAMPLE.user, Pass: SAMPLE.pass });
    await reloadPage(page);
    await page.click("#btnNew");
    await page.locator("#result").waitFor({ state: "visible", timeout: 60000 });
    const downloaded = await text(page, "#result");
    assert.match(downloaded, /^Listo: [1-9]\d* documento\(s\) descargado\(s\)\.$/);

    // A customer file, but no letter read yet: the screening says why and what to do.
    const cartera = path.join(app.tmp, "clientes.csv");
    fs.writeFileSync(cartera, "Nombre completo;RFC\r\nNadie Conocido;\r\n");
    await page.click("text=Editar");
    await page.fill("#fCartera", cartera);
    await page.click("#fSave");
    await page.locator(".cruce").waitFor();
    await page.click("text=Cruzar ahora");
    await page.locator("#accMsg").waitFor({ state: "visible" });
    assert.match(await text(page, "#accMsg"), /^Aún no se ha leído ningún oficio de esta cuenta.*Marca «Extraer datos de los oficios» y pulsa «Descargar avisos nuevos»/);
    await shots(page, "44-cruzar-sin-oficios");

    await page.check("#extract");
    await page.click("#btnNew");
    await page.waitForFunction(() => document.getElementById("result").hidden);
    await page.locator("#result").waitFor({ state: "visible", timeout: 240000 });
    assert.match(await text(page, "#result"), /^Listo: 0 documento\(s\) descargado\(s\)\. Se extrajeron [1-9]\d* registro\(s\) de los oficios \(ver «Extracto de oficios»\)/);
    assert.ok((await page.locator("#log li").allInnerTexts()).some((l) => /Caja Demo: se leen también \d+ oficios ya descargados que no se habían leído/.test(l)));
    assert.ok(fs.existsSync(path.join(app.dest, "Caja Demo", "Extracto de oficios (acumulado).csv")));
    await page.waitForFunction(() => /clientes leídos|cliente leído/.test(document.querySelector(".cruce").textContent));
    await shots(page, "45-oficios-ya-descargados-leidos");
  }));

test("the form names its empty fields, «Probar cuenta» shows the entity, and a failed sign-in stays on the row with «Editar»", () =>
  withApp(async ({ app, page, requests }) => {
    await page.click("#fSave");
    assert.equal(await text(page, "#formMsg"), "Falta el nombre del cliente, el usuario SITI y la contraseña.");
    assert.equal(await page.getAttribute("#fName", "aria-invalid"), "true");
    assert.equal(await page.evaluate(() => document.activeElement.id), "fName");
    assert.equal(requests.filter((r) => r.url === "/api/account").length, 0);
    await page.fill("#fName", "Caja Demo");
    await page.fill("#fUser", SAMPLE.user);
    await page.click("#fSave");
    assert.equal(await text(page, "#formMsg"), "Falta la contraseña.");
    assert.equal(await page.getAttribute("#fName", "aria-invalid"), "false");

    await page.fill("#fPass", "equivocada");
    await page.click("#fProbe");
    await page.locator("#formMsg").waitFor({ state: "visible" });
    await page.waitForFunction(() => document.getElementById("fProbe").textContent === "Probar cuenta");
    assert.equal(await text(page, "#formMsg"), "No se pudo iniciar sesión: revisa usuario y contraseña.");
    await page.fill("#fPass", SAMPLE.pass);
    await page.click("#fProbe");
    await page.locator("#probeOk").waitFor({ state: "visible" });
    assert.match(await text(page, "#probeOk"), /^✔\s*Entró al portal: CAJA SOLIDARIA DEMOSTRACIÓN.* · CASFIM 2905\.$/);
    assert.equal(app.config().accounts, null);  // a probe saves nothing
    await shots(page, "46-probar-cuenta");

    // Saved with a wrong password, the failed sign-in of the run stays on the row.
    await page.fill("#fPass", "equivocada");
    await page.click("#fSave");
    await page.locator("#accounts li").waitFor();
    await page.click("#btnNew");
    await page.locator(".loginErr").waitFor({ timeout: 60000 });
    // A run that brought nothing because its sign-in failed is no success.
    await page.locator("#result").waitFor({ state: "visible" });
    assert.equal(await page.getAttribute("#result", "class"), "msg bad");
    assert.match(await text(page, ".loginErr"), /^⚠\s*En la última descarga no se pudo entrar al portal: no se pudo iniciar sesión: revisa usuario y contraseña/);
    await shots(page, "47-cuenta-con-clave-mala");
    await page.click(".loginErr button");
    assert.equal(await page.locator("#addBox").getAttribute("open"), "");
    await page.fill("#fPass", SAMPLE.pass);
    await page.click("#fSave");
    await page.locator(".loginErr").waitFor({ state: "detached" });
  }));

test("a relative folder and a missing customer file are refused; the disabled button says why; plans warn when they screen nothing", () =>
  withApp(async ({ app, page }) => {
    assert.equal(await text(page, "#btnWhy"), "Agrega una cuenta arriba para poder descargar.");
    await page.fill("#folder", "Avisos");
    await page.click("#saveFolder");
    await page.locator("#folderMsg").waitFor({ state: "visible" });
    assert.match(await text(page, "#folderMsg"), /^Escribe la ruta completa de la carpeta/);
    assert.equal(app.config().folder, app.dest);

    await page.fill("#fName", "Caja Demo");
    await page.fill("#fUser", SAMPLE.user);
    await page.fill("#fPass", SAMPLE.pass);
    await page.fill("#fCartera", path.join(app.tmp, "no-existe.xlsx"));
    await page.click("#fSave");
    await page.locator("#carteraMsg").waitFor({ state: "visible" });
    assert.match(await text(page, "#carteraMsg"), /^No se encontró la cartera de clientes «.*no-existe\.xlsx»/);
    const cartera = path.join(app.tmp, "clientes.csv");
    fs.writeFileSync(cartera, "Nombre completo\r\nNadie\r\n");
    await page.fill("#fCartera", cartera);
    await page.click("#fSave");
    await page.locator("#accounts li").waitFor();
    assert.equal(await visible(page, "#btnWhy"), false);
    assert.equal(await text(page, "#tickHint"), "La casilla junto a cada cuenta significa «incluir en esta descarga».");
    await page.uncheck("#accounts input[type=checkbox]");
    assert.equal(await text(page, "#btnWhy"), "Marca al menos una cuenta arriba para poder descargar.");
    assert.equal(await page.getAttribute("#btnNew", "title"), "Marca al menos una cuenta arriba para poder descargar.");
    await shots(page, "48-boton-sin-cuenta-marcada");

    // The plan starts with the page's own extraction choice; without it, it says what it skips.
    await page.check("#extract");
    await page.check("#pOn");
    assert.equal(await page.isChecked("#pExtract"), true);
    assert.equal(await visible(page, "#pExtractWarn"), false);
    await page.uncheck("#pExtract");
    assert.equal(await text(page, "#pExtractWarn"),
      "Sin la extracción, las descargas programadas no leen los oficios ni cruzan la cartera de clientes de «Caja Demo»: " +
      "marca «Extraer también los datos de los oficios» para que lo hagan.");
    await page.locator("#pExtractWarn").scrollIntoViewIfNeeded();
    await shots(page, "49-programa-sin-extraccion");
  }));

test("with two accounts at 1280×800 the main button is in view, the page has one h1, and the bar only grows over the whole run", () =>
  withApp(async ({ app, page }) => {
    await app.api("/api/account", { Name: "Caja Demo", User: SAMPLE.user, Pass: SAMPLE.pass });
    await app.api("/api/account", { Name: "Financiera Ejemplo", User: "demo.sofom", Pass: "Prueba2026!" });
    await reloadPage(page);
    assert.equal(await page.locator("h1").count(), 1);
    const box = await page.locator("#btnNew").boundingBox();
    assert.ok(box.y >= 0 && box.y + box.height <= 800, JSON.stringify(box));
    await shot(page, "50-dos-cuentas-1280x800");

    await portal.control("delay?ms=300");
    await page.click("#btnNew");
    const seen = [];
    while (!(await visible(page, "#result"))) {
      seen.push(await page.evaluate(() => document.getElementById("bar").value));
      await page.waitForTimeout(100);
    }
    await portal.control("delay?ms=0");
    for (let i = 1; i < seen.length; i++) assert.ok(seen[i] >= seen[i - 1], seen.join(","));
    assert.ok(seen.some((v) => v > 0 && v < 1000), seen.join(","));
    const lines = await page.locator("#log li").allInnerTexts();
    assert.ok(lines.some((l) => /^✔\s*Caja Demo: /.test(l)) && lines.some((l) => /^✔\s*Financiera Ejemplo: /.test(l)), lines.join("\n"));
  }));

test("with the portal down its state comes first, once, above the other problems; an hour's refusal goes once it is fixed", () =>
  withApp(async ({ app, page }) => {
    await app.api("/api/account", { Name: "Caja Demo", User: SAMPLE.user, Pass: SAMPLE.pass });
    await reloadPage(page);
    await portal.control("outage?status=503");
    await page.click("#btnNew");
    await page.locator("#downBox").waitFor({ state: "visible", timeout: 60000 });
    const order = await page.evaluate(() => {
      const ids = ["downBox", "error", "diagBtn", "log"];
      return ids.map((id) => document.getElementById(id)).sort((a, b) => (a.compareDocumentPosition(b) & 4 ? -1 : 1)).map((e) => e.id);
    });
    assert.deepEqual(order, ["downBox", "error", "diagBtn", "log"]);
    assert.match(await text(page, "#downTxt"), /error 503 del servidor/);
    assert.doesNotMatch(await text(page, "#downTxt"), /conexión a internet/);
    const said = await page.evaluate(() => document.body.innerText.split("error 503 del servidor").length - 1);
    assert.equal(said, 1);
    await portal.control("outage?status=0");
    await shots(page, "51-portal-caido");

    await page.check("#pOn");
    await page.fill("#pTimes input", "25:00");
    await page.click("#pSave");
    await page.locator("#pMsg").waitFor({ state: "visible" });
    assert.match(await text(page, "#pMsg"), /^Hora no válida/);
    await page.fill("#pTimes input", "09:00");
    assert.equal(await visible(page, "#pMsg"), false);
  }));

test("the customer file's «Elegir…» opens the system's file dialog for customer files and fills the field", () => {
  const chosen = path.join(fs.mkdtempSync(path.join(os.tmpdir(), "orvelo-cartera-")), "cartera de clientes.csv");
  fs.writeFileSync(chosen, "Nombre completo\r\nNadie\r\n");
  // A stand-in for the dialog: prints the file the user picked, as zenity does.
  const zenity = `#!/bin/sh\nprintf '%s\\n' "$@" > "$(dirname "$0")/zenity.args"\nprintf '%s\\n' '${chosen}'\n`;
  return withApp(
    async ({ app, page }) => {
      await page.locator("#chooseCartera").waitFor({ state: "visible" });
      await page.click("#chooseCartera");
      await page.waitForFunction((c) => document.getElementById("fCartera").value === c, chosen);
      const args = fs.readFileSync(path.join(app.tmp, "bin/zenity.args"), "utf8").split("\n");
      assert.ok(args.includes("--file-selection"), args.join(" "));
      assert.ok(!args.includes("--directory"), args.join(" "));
      assert.ok(args.some((a) => a.startsWith("--file-filter=Cartera de clientes | *.csv *.txt *.xlsx *.xlsm")), args.join(" "));
      await page.fill("#fName", "Caja Demo");
      await page.fill("#fUser", SAMPLE.user);
      await page.fill("#fPass", SAMPLE.pass);
      await page.click("#fSave");
      await page.locator(".cruce").waitFor();
      assert.equal(app.config().accounts[0].cartera, chosen);
      await shots(page, "52-cartera-elegida");
    },
    { tools: { zenity } },
  );
});
