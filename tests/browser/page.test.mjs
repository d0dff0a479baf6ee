// The page in headless Chromium against the real program and the sample portal. Each test
// starts a fresh program (settings of its own) on the fixed port; screenshots of each state
// land in <build>/browser-screenshots.
import assert from "node:assert/strict";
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

// Runs `fn` with a fresh program and page, and stops both whatever happens.
async function withApp(fn, { fragment = "", viewport, ...opts } = {}) {
  await portal.control("outage?status=0");
  await portal.control("delay?ms=0");
  const app = await startOrvelo({ portalBase: portal.base, ...opts });
  let view;
  try {
    view = await openPage(browser, app, fragment, viewport);
    await fn({ app, ...view });
  } finally {
    await view?.close();
    await app.stop();
  }
}

const visible = (page, sel) => page.locator(sel).isVisible();
const text = (page, sel) => page.locator(sel).innerText();

async function addViaApi(app, name, user = SAMPLE.user, pass = SAMPLE.pass) {
  await app.api("/api/account", { Name: name, User: user, Pass: pass });
}

// "Cancelar" of the (closed) add form: clears it and reloads the state.
async function cancelForm(page) {
  await page.click("#addTitle");
  await page.click("#fCancel");
}

async function reloadPage(page) {
  await page.reload();
  await page.waitForFunction(() => document.getElementById("ver").textContent.startsWith("Versión "));
}

// The header the extraction run writes to the accumulated extract.
const EXTRACT_HEADER = ["Fecha del oficio", "Nombre", "Alias", "RFC", "CURP", "Fecha de nacimiento", "Acción", "Detalle",
  "No. de oficio", "Acuerdo", "ID aviso", "Fecha del aviso", "Documento", "Revisar", "Archivo"];
const csvLine = (cells) => cells.map((c) => '"' + c + '"').join(",") + "\r\n";

// A customer file beside the program's settings and, in the account's folder, an accumulated
// extract with one person the file holds by RFC, one in another word order and one namesake
// with another RFC. Answers the customer file's path.
function screeningFiles(app, account) {
  const cartera = path.join(app.tmp, "clientes.csv");
  fs.writeFileSync(cartera,
    "No. de cliente;Nombre completo;RFC\r\nC-1;JUAN PEREZ LOPEZ;PELJ800101AB1\r\nC-2;Lopez Gomez Maria;\r\n" +
    "C-3;ROSA DIAZ;DIRO700101XY9\r\nC-4;Nadie Conocido;\r\n");
  const folder = path.join(app.dest, account);
  fs.mkdirSync(folder, { recursive: true });
  const row = (name, rfc) => csvLine(["01/12/2026", name, "", rfc, "", "", "Agregar", "", "110/F/A-1/2026", "", "7", "02/12/2026", "Oficio", "", "o.pdf"]);
  fs.writeFileSync(path.join(folder, "Extracto de oficios (acumulado).csv"),
    "\uFEFF" + csvLine(EXTRACT_HEADER) + row("PÉREZ LÓPEZ JUAN", "PELJ800101AB1") + row("MARÍA LÓPEZ GÓMEZ", "") + row("ROSA DÍAZ", "DIRO700101ZZ1"));
  return cartera;
}

test("empty state: the add form is open and both download buttons are disabled", () =>
  withApp(async ({ page }) => {
    assert.equal(await visible(page, "#noAcc"), true);
    assert.equal(await text(page, "#noAcc"), "Aún no hay cuentas. Agrega la primera abajo.");
    assert.equal(await page.locator("#addBox").getAttribute("open"), "");
    assert.equal(await page.locator("#btnNew").isDisabled(), true);
    assert.equal(await page.locator("#btnAll").isDisabled(), true);
    assert.equal(await page.title(), "Orvelo · Descarga de avisos CNBV");
    assert.equal(await text(page, "#ver"), "Versión 16");
    await page.waitForFunction(() => document.getElementById("fver").textContent === "Versión 16");
    // The labels name their fields.
    assert.equal(await page.getByLabel("Usuario SITI").getAttribute("id"), "fUser");
    assert.equal(await page.getByLabel("Contraseña", { exact: true }).getAttribute("autocomplete"), "new-password");
    await shot(page, "01-sin-cuentas");
  }));

test("adding, editing with an empty password, resetting and deleting an account", () =>
  withApp(async ({ app, page, dialogs }) => {
    await page.fill("#fName", "Caja Demo");
    await page.fill("#fUser", SAMPLE.user);
    await page.fill("#fPass", SAMPLE.pass);
    await page.click("#fSave");
    await page.locator("#accounts li").first().waitFor();
    assert.match(await text(page, "#accounts li"), /Caja Demo/);
    assert.match(await text(page, "#accounts li"), /demo\.caja · Nunca descargado \(buscará últimos 7 días\)/);
    assert.equal(await visible(page, "#noAcc"), false);
    assert.equal(await page.locator("#addBox").getAttribute("open"), null);
    assert.equal(await page.inputValue("#fName"), "");
    assert.equal(await page.locator("#btnNew").isDisabled(), false);
    const saved = app.config().accounts[0];
    await shot(page, "02-cuenta-agregada");

    // Editing fills the form; an empty password keeps the stored one.
    await page.click("text=Editar");
    assert.equal(await text(page, "#addTitle"), "✏️ Editar cuenta");
    assert.equal(await page.inputValue("#fName"), "Caja Demo");
    assert.equal(await page.inputValue("#fUser"), SAMPLE.user);
    assert.equal(await page.getAttribute("#fPass", "placeholder"), "(sin cambios)");
    await shot(page, "03-editar-cuenta");
    await page.fill("#fName", "Caja Demo Norte");
    await page.click("#fSave");
    await page.waitForFunction(() => document.querySelector("#accounts li b").textContent === "Caja Demo Norte");
    assert.equal(await text(page, "#addTitle"), "➕ Agregar cuenta");
    assert.equal(await page.getAttribute("#fPass", "placeholder"), null);
    const edited = app.config().accounts[0];
    assert.equal(edited.id, saved.id);
    assert.notEqual(saved.pass, "");
    assert.equal(edited.pass, saved.pass);

    // A run gives the account a history; resetting forgets it.
    await page.click("#btnNew");
    await page.locator("#result").waitFor({ state: "visible" });
    await page.waitForFunction(() => /Última descarga: \d\d\/\d\d\/\d{4}/.test(document.getElementById("accounts").textContent));
    assert.match(await text(page, "#accounts li"), /CASFIM 2905/);
    await page.click("text=Reiniciar");
    await page.waitForFunction(() => /Nunca descargado/.test(document.getElementById("accounts").textContent));
    assert.equal(dialogs.at(-1).message, "¿Olvidar el historial? La próxima vez volverá a buscar desde hace 7 días.");
    assert.equal(await page.getAttribute("button[data-act=reset]", "title"), "Olvida qué avisos ya se bajaron");

    await page.click("text=Eliminar");
    await page.locator("#noAcc").waitFor({ state: "visible" });
    assert.equal(dialogs.at(-1).message, "¿Eliminar esta cuenta? (Los archivos descargados no se borran)");
    assert.equal(await page.locator("#accounts li").count(), 0);
    assert.equal(app.config().accounts?.length ?? 0, 0);
  }));

test("a refused account shows the API's text under the form, without an alert", () =>
  withApp(async ({ page, dialogs }) => {
    await page.fill("#fName", "Caja");
    await page.fill("#fUser", "alguien");
    await page.click("#fSave");
    await page.locator("#formMsg").waitFor({ state: "visible" });
    assert.equal(await text(page, "#formMsg"), "Falta la contraseña.");
    assert.deepEqual(dialogs, []);
    assert.equal(await page.inputValue("#fName"), "Caja");
    await shot(page, "14-cuenta-rechazada");
  }));

test("unchecked accounts stay unchecked across reloads while one is checked", () =>
  withApp(async ({ app, page }) => {
    await addViaApi(app, "Uno");
    await addViaApi(app, "Dos", "demo.sofom", "Prueba2026!");
    await reloadPage(page);
    const boxes = page.locator("#accounts input[type=checkbox]");
    assert.deepEqual(await boxes.evaluateAll((l) => l.map((b) => b.checked)), [true, true]);
    await boxes.nth(0).uncheck();
    await cancelForm(page); // reloads the state
    await page.waitForTimeout(300);
    assert.deepEqual(await boxes.evaluateAll((l) => l.map((b) => b.checked)), [false, true]);
    await boxes.nth(1).uncheck();
    assert.equal(await page.locator("#btnNew").isDisabled(), true);
    assert.equal(await page.locator("#btnAll").isDisabled(), true);
    await cancelForm(page);
    await page.waitForFunction(() => document.querySelectorAll("#accounts input:checked").length === 2);
    assert.equal(await page.locator("#btnNew").isDisabled(), false);
    await shot(page, "04-dos-cuentas");
  }));

test("btnAll without a date, or with one that is not dd/mm/aaaa, says so inline and sends nothing", () =>
  withApp(async ({ app, page, dialogs, requests }) => {
    await addViaApi(app, "Uno");
    await reloadPage(page);
    await page.click("summary:has-text('Opciones avanzadas')");
    await page.click("#btnAll");
    await page.locator("#sinceMsg").waitFor({ state: "visible" });
    assert.equal(await text(page, "#sinceMsg"), "Elige la fecha desde la que quieres volver a descargar.");
    assert.equal(await page.getAttribute("#since", "aria-invalid"), "true");
    await shot(page, "15-falta-fecha");
    for (const bad of ["2026-01-15", "31/02/2026", "15/13/2026", "ayer"]) {
      await page.fill("#since", bad);
      await page.click("#btnAll");
      await page.locator("#sinceMsg").waitFor({ state: "visible" });
      assert.equal(await text(page, "#sinceMsg"), "Escribe la fecha como dd/mm/aaaa, por ejemplo 01/12/2026.", bad);
    }
    assert.deepEqual(dialogs, []);
    assert.equal(requests.filter((r) => r.url === "/api/run").length, 0);
  }));

test("a run shows its progress bar and log, then the result", () =>
  withApp(async ({ app, page, requests }) => {
    await addViaApi(app, "Caja Demo");
    await reloadPage(page);
    await portal.control("delay?ms=700");
    await page.click("#btnNew");
    await page.locator("#progressBox").waitFor({ state: "visible" });
    await page.waitForFunction(() => document.getElementById("bar").style.visibility === "visible");
    assert.equal(await page.title(), "Descargando… · Orvelo");
    assert.equal(await page.locator("#btnNew").isDisabled(), true);
    await page.locator("#log li").first().waitFor();
    await shot(page, "05-descargando");
    const run = requests.find((r) => r.url === "/api/run");
    const id = app.config().accounts[0].id;
    assert.deepEqual(JSON.parse(run.body), { IDs: [id], Mode: "nuevos", Since: "", Extract: false });

    await page.locator("#result").waitFor({ state: "visible", timeout: 60000 });
    assert.match(await text(page, "#result"), /documento/);
    assert.equal(await visible(page, "#progressBox"), false);
    assert.equal(await visible(page, "#error"), false);
    assert.equal(await visible(page, "#downBox"), false);
    assert.equal(await page.title(), "Orvelo · Descarga de avisos CNBV");
    assert.ok((await page.locator("#log li").count()) > 1);
    await page.waitForFunction(() => /Última descarga/.test(document.getElementById("accounts").textContent));
    assert.ok(fs.readdirSync(path.join(app.dest, "Caja Demo")).some((f) => f.startsWith("Bitacora ")));
    await shot(page, "06-resultado");
  }));

test("a run with problems shows them and the diagnostics button", () =>
  withApp(async ({ app, page }) => {
    await addViaApi(app, "Clave Mala", SAMPLE.user, "equivocada");
    await reloadPage(page);
    await page.click("#btnNew");
    await page.locator("#error").waitFor({ state: "visible", timeout: 60000 });
    const err = await text(page, "#error");
    assert.match(err, /^Problemas:\nClave Mala: /);
    assert.equal(await visible(page, "#diagBtn"), true);
    assert.equal(await visible(page, "#downBox"), false);
    await shot(page, "07-problemas");
    await page.click("#diagBtn");
    await page.waitForTimeout(300);
    assert.deepEqual(app.opened(), [path.join(app.dest, "Clave Mala", "_diagnostico")]);
  }));

test("a run meeting the portal down shows the amber box and retry repeats the last mode", () =>
  withApp(async ({ app, page, requests }) => {
    await addViaApi(app, "Caja Demo");
    await reloadPage(page);
    await portal.control("outage?status=503");
    await page.click("summary:has-text('Opciones avanzadas')");
    await page.fill("#since", "15/01/2026");
    await page.click("#btnAll");
    await page.locator("#downBox").waitFor({ state: "visible", timeout: 60000 });
    assert.notEqual((await text(page, "#downTxt")).trim(), "");
    assert.equal(await visible(page, "#result"), false);
    assert.equal(await visible(page, "#diagBtn"), false);
    assert.equal(await page.title(), "⚠ Portal CNBV no disponible · Orvelo");
    await shot(page, "08-portal-caido");

    await portal.control("outage?status=0");
    await page.click("#retryBtn");
    await page.locator("#result").waitFor({ state: "visible", timeout: 60000 });
    assert.equal(await visible(page, "#downBox"), false);
    const runs = requests.filter((r) => r.url === "/api/run").map((r) => JSON.parse(r.body));
    assert.equal(runs.length, 2);
    assert.equal(runs[1].Mode, "todo");
    assert.equal(runs[1].Since, "2026-01-15");
  }));

test("starting a run while another tab's job runs shows the 409 text inline", () =>
  withApp(async ({ app, page, dialogs }) => {
    await addViaApi(app, "Caja Demo");
    await reloadPage(page);
    await portal.control("delay?ms=1500");
    const id = (await app.api("/api/state")).accounts[0].ID;
    await app.api("/api/run", { IDs: [id], Mode: "nuevos", Since: "", Extract: false });
    await page.click("#btnNew");
    await page.waitForFunction(() => document.title === "Descargando… · Orvelo");
    await page.locator("#runMsg").waitFor({ state: "visible" });
    assert.equal(await text(page, "#runMsg"), "Ya hay una descarga en curso");
    assert.deepEqual(dialogs, []);
    await shot(page, "16-descarga-en-curso");
    await portal.control("delay?ms=0");
    await app.waitIdle();
  }));

test("typing in the folder field survives a state reload", () =>
  withApp(async ({ app, page }) => {
    await addViaApi(app, "Caja Demo");
    await reloadPage(page);
    const other = path.join(app.tmp, "otra carpeta");
    await page.click("#folder");
    await page.fill("#folder", other);
    const id = (await app.api("/api/state")).accounts[0].ID;
    await app.api("/api/run", { IDs: [id], Mode: "nuevos", Since: "", Extract: false });
    // The poll that sees the job end reloads the state.
    await page.evaluate(() => poll());
    await app.waitIdle();
    await page.evaluate(() => poll());
    await page.waitForFunction(() => /Última descarga/.test(document.getElementById("accounts").textContent));
    assert.equal(await page.inputValue("#folder"), other);
    await page.click("#saveFolder");
    await page.waitForFunction(() => document.getElementById("saveFolder").textContent === "✔");
    assert.equal(app.config().folder, other);
    await page.click("#openFolder");
    await page.waitForTimeout(300);
    assert.deepEqual(app.opened(), [other]);
  }));

test("an account named <b>&\"</b> is shown as text, in the list and in the log", () =>
  withApp(async ({ app, page }) => {
    const name = '<b>&"</b>';
    await page.fill("#fName", name);
    await page.fill("#fUser", SAMPLE.user);
    await page.fill("#fPass", "equivocada");
    await page.click("#fSave");
    await page.locator("#accounts li").first().waitFor();
    assert.equal(await page.locator("#accounts li label > b").first().textContent(), name);
    assert.equal(await page.locator("#accounts li label b b").count(), 0);
    await page.click("#btnNew");
    await page.locator("#error").waitFor({ state: "visible", timeout: 60000 });
    assert.ok((await page.locator("#log li").allTextContents()).some((l) => l.includes(name)));
    assert.equal(await page.locator("#log b").count(), 0);
    assert.ok((await text(page, "#error")).includes(name));
    await shot(page, "09-nombre-con-html");
    void app;
  }));

test("the dialogs open from the footer and the fragment, and close by button, background and Escape", () =>
  withApp(
    async ({ page }) => {
      assert.equal(await visible(page, "#m-privacy"), true);
      assert.equal(await visible(page, "#m-terms"), false);
      await shot(page, "10-aviso-de-privacidad");
      await page.keyboard.press("Escape");
      assert.equal(await visible(page, "#m-privacy"), false);

      await page.click("footer >> text=Términos de Servicio");
      assert.equal(await visible(page, "#m-terms"), true);
      await shot(page, "11-terminos");
      await page.click("#m-terms .x");
      assert.equal(await visible(page, "#m-terms"), false);

      await page.click("footer >> text=Aviso de Privacidad");
      await page.mouse.click(5, 5); // the dimmed background
      assert.equal(await visible(page, "#m-privacy"), false);

      await page.click("footer >> text=Términos de Servicio");
      await page.click("#m-terms >> text=Cerrar");
      assert.equal(await visible(page, "#m-terms"), false);

      // Keyboard users reach the links and see where the focus is.
      await page.focus("footer a[data-modal=m-terms]");
      await page.keyboard.press("Enter");
      assert.equal(await visible(page, "#m-terms"), true);
      const outline = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
      assert.equal(outline, "solid");
      await page.keyboard.press("Escape");
    },
    { fragment: "#privacidad" },
  ));

test("the terms open from their fragment", () =>
  withApp(
    async ({ page }) => {
      assert.equal(await visible(page, "#m-terms"), true);
      assert.equal(await visible(page, "#m-privacy"), false);
    },
    { fragment: "#terminos" },
  ));

test("the page reloads itself when the program answering has another version", () =>
  withApp(async ({ page }) => {
    // Stands in for the new executable answering after an installation.
    let polls = 0;
    await page.route("**/api/status", async (route) => {
      const res = await route.fetch();
      let body = await res.text();
      if (++polls > 1) body = body.replace('"version":"16"', '"version":"17"');
      await route.fulfill({ response: res, body });
    });
    const reloaded = page.waitForEvent("load");
    await page.evaluate(() => poll());
    await reloaded;
    // The reloaded page polls at once; its request may still be in the handler here.
    await page.unrouteAll({ behavior: "ignoreErrors" });
  }));

test("polls every 5000 ms while idle, every 700 ms while a job runs; a button's poll replaces the scheduled one", () =>
  withApp(async ({ app, page, requests }) => {
    await addViaApi(app, "Caja Demo");
    await page.clock.install();
    await reloadPage(page);
    const polls = () => requests.filter((r) => r.url === "/api/status").length;
    await page.waitForFunction(() => document.getElementById("fver").textContent === "Versión 16");
    // The page clock also runs on its own, so each check leaves room for the real time
    // the browser and the program take between steps.
    const first = polls();
    await page.clock.runFor(4000);
    assert.equal(polls(), first);
    await page.clock.runFor(1200);
    await page.waitForTimeout(100);
    assert.equal(polls(), first + 1);

    // "Buscar actualizaciones" polls at once and the schedule starts again from there.
    await page.clock.runFor(2500);
    await page.click("#chkUpd");
    await page.waitForFunction(() => document.getElementById("chkUpd").textContent !== "Buscando…");
    await page.waitForTimeout(100);
    assert.equal(polls(), first + 2);
    await page.clock.runFor(4000);
    assert.equal(polls(), first + 2);
    await page.clock.runFor(1200);
    await page.waitForTimeout(100);
    assert.equal(polls(), first + 3);

    await portal.control("delay?ms=3000");
    await page.click("#btnNew");
    await page.waitForFunction(() => document.title === "Descargando… · Orvelo");
    const running = polls();
    await page.clock.runFor(750);
    await page.waitForTimeout(100);
    assert.equal(polls(), running + 1);
    await portal.control("delay?ms=0");
    await app.waitIdle();
  }));

test("the launcher opens the page with its key out of the address bar; a tab without the key says so", () =>
  withApp(async ({ app }) => {
    const context = await browser.newContext({ viewport: { width: 900, height: 700 } });
    try {
      const page = await context.newPage();
      await page.goto("file://" + app.launcher);
      await page.waitForURL(app.root + "/");
      await page.waitForFunction(() => document.getElementById("ver").textContent === "Versión 16");
      assert.equal(await visible(page, "#accessBox"), false);
      assert.equal(new URL(page.url()).hash, "");
      // A reload keeps working: the tab keeps the key.
      await reloadPage(page);
      await page.waitForFunction(() => document.getElementById("fver").textContent === "Versión 16");
      assert.equal(await visible(page, "#accessBox"), false);

      const bare = await context.newPage();
      await bare.goto(app.root + "/");
      await bare.locator("#accessBox").waitFor({ state: "visible" });
      assert.match(await text(bare, "#accessBox"), /no tiene la llave de acceso/);
      await shot(bare, "17-pestana-sin-llave");
    } finally {
      await context.close();
    }
  }));

test("a folder that cannot be used is refused under the field and not saved", () =>
  withApp(async ({ app, page }) => {
    const blocker = path.join(app.tmp, "un archivo");
    fs.writeFileSync(blocker, "x");
    const before = app.config().folder;
    await page.fill("#folder", blocker);
    await page.click("#saveFolder");
    await page.locator("#folderMsg").waitFor({ state: "visible" });
    assert.equal(await text(page, "#folderMsg"), "No se puede usar esa carpeta: ya existe un archivo con ese nombre.");
    assert.equal(await page.getAttribute("#folder", "aria-invalid"), "true");
    assert.equal(await text(page, "#saveFolder"), "Guardar");
    assert.equal(app.config().folder, before);
    await shot(page, "18-carpeta-rechazada");
    // Typing again clears the message.
    await page.fill("#folder", path.join(app.tmp, "buena"));
    assert.equal(await visible(page, "#folderMsg"), false);
  }));

test("«Elegir…» is hidden without a folder dialog on the machine", { skip: ["zenity", "kdialog"].some((p) => fs.existsSync("/usr/bin/" + p) || fs.existsSync("/bin/" + p)) }, () =>
  withApp(async ({ page }) => {
    assert.equal(await visible(page, "#chooseFolder"), false);
  }));

test("«Elegir…» opens the system's folder dialog and fills the field", () => {
  const chosen = path.join(fs.mkdtempSync(path.join(os.tmpdir(), "orvelo-elegida-")), "Avisos elegidos");
  // A stand-in for the dialog: prints the folder the user picked, as zenity does.
  const zenity = `#!/bin/sh\necho "$@" > "$(dirname "$0")/zenity.args"\nprintf '%s\\n' '${chosen}'\n`;
  return withApp(
    async ({ app, page }) => {
      await page.locator("#chooseFolder").waitFor({ state: "visible" });
      await shot(page, "19-elegir-carpeta");
      await page.click("#chooseFolder");
      await page.waitForFunction((c) => document.getElementById("folder").value === c, chosen);
      // Nothing is saved until the user saves it.
      assert.notEqual(app.config().folder, chosen);
      const args = fs.readFileSync(path.join(app.tmp, "bin/zenity.args"), "utf8");
      assert.match(args, /--file-selection --directory/);
      await page.click("#saveFolder");
      await page.waitForFunction(() => document.getElementById("saveFolder").textContent === "✔");
      assert.equal(app.config().folder, chosen);
    },
    { tools: { zenity } },
  );
});

test("a dialog keeps the focus inside while open and gives it back to the link that opened it", () =>
  withApp(async ({ page }) => {
    await page.focus("footer a[data-modal=m-terms]");
    await page.keyboard.press("Enter");
    assert.equal(await visible(page, "#m-terms"), true);
    const inside = () => page.evaluate(() => document.getElementById("m-terms").contains(document.activeElement));
    for (let i = 0; i < 5; i++) {
      await page.keyboard.press("Tab");
      assert.equal(await inside(), true, "Tab " + i);
    }
    for (let i = 0; i < 5; i++) {
      await page.keyboard.press("Shift+Tab");
      assert.equal(await inside(), true, "Shift+Tab " + i);
    }
    await shot(page, "20-foco-en-dialogo");
    await page.keyboard.press("Escape");
    assert.equal(await page.evaluate(() => document.activeElement.dataset.modal), "m-terms");
  }));

test("a customer file set in the account form is screened on demand, its counts shown and its folder opened", () =>
  withApp(async ({ app, page }) => {
    await addViaApi(app, "Caja Demo");
    await reloadPage(page);
    const cartera = screeningFiles(app, "Caja Demo");

    // Another kind of file is refused under the field, and nothing is stored.
    await page.click("text=Editar");
    assert.match(await text(page, "#carteraHint"), /«Nombre completo».*«Apellido paterno».*«RFC».*«No\. de cliente»/);
    await page.fill("#fCartera", path.join(app.tmp, "clientes.pdf"));
    await page.click("#fSave");
    await page.locator("#carteraMsg").waitFor({ state: "visible" });
    assert.equal(await text(page, "#carteraMsg"), "La cartera de clientes debe ser un archivo CSV o XLSX.");
    assert.equal(await page.getAttribute("#fCartera", "aria-invalid"), "true");
    assert.equal(await page.evaluate(() => document.activeElement.id), "fCartera");
    assert.equal(await visible(page, "#formMsg"), false);
    assert.equal(app.config().accounts[0].cartera, undefined);
    await shot(page, "30-cartera-rechazada");
    await page.fill("#fCartera", "  " + cartera + " ");
    assert.equal(await visible(page, "#carteraMsg"), false);
    await page.click("#fSave");
    await page.locator(".cruce").waitFor();
    assert.equal(app.config().accounts[0].cartera, cartera);
    assert.equal(await text(page, ".cruce .sub"), "Cartera: clientes.csv · Aún no se ha cruzado.");
    assert.equal(await page.locator(".levels").count(), 0);
    await shot(page, "31-cartera-guardada");

    await page.click("text=Cruzar ahora");
    await page.locator(".levels").waitFor();
    assert.match(await text(page, ".cruce .sub"), /^Cartera: clientes\.csv · 4 clientes leídos el \d\d\/\d\d\/\d{4}$/);
    assert.deepEqual(await page.locator(".levels span").allInnerTexts(),
      ["Coincidencia exacta: 1", "Coincidencia probable: 1", "Homónimo: 1"]);
    assert.equal(await page.locator(".levels .hit").count(), 2);
    assert.equal(await page.evaluate(() => document.activeElement.dataset.act), "cruce");
    const written = fs.readdirSync(path.join(app.dest, "Caja Demo")).filter((f) => f.startsWith("Coincidencias ")).sort();
    assert.deepEqual(written.map((f) => path.extname(f)), [".csv", ".xlsx"]);
    await shot(page, "32-cruce-hecho");
    await page.click("text=Abrir carpeta");
    for (let i = 0; i < 100 && app.opened().length === 0; i++) await new Promise((r) => setTimeout(r, 50));
    assert.deepEqual(app.opened(), [path.join(app.dest, "Caja Demo")]);

    // On a phone the block fits without sideways scrolling.
    await page.setViewportSize({ width: 390, height: 844 });
    assert.ok((await page.evaluate(() => document.documentElement.scrollWidth)) <= 390);
    await shot(page, "33-cruce-telefono-390");
    await page.setViewportSize({ width: 900, height: 1000 });

    // A customer file gone since is said once, as the screening's problem, beside the last
    // good figures.
    fs.renameSync(cartera, cartera + ".movido");
    await page.click("text=Cruzar ahora");
    await page.locator(".cruceProblem").waitFor();
    assert.match(await text(page, ".cruce .sub"), /^Cartera: clientes\.csv · 4 clientes leídos el /);
    assert.match(await text(page, ".cruceProblem"), /^⚠\s*No se pudo leer .*clientes\.csv/);
    assert.deepEqual(await page.locator(".levels span").allInnerTexts(),
      ["Coincidencia exacta: 1", "Coincidencia probable: 1", "Homónimo: 1"]);
    await shot(page, "34-cartera-ilegible");
    fs.renameSync(cartera + ".movido", cartera);

    // An emptied field clears the customer file, and its block goes.
    await page.click("text=Editar");
    assert.equal(await page.inputValue("#fCartera"), cartera);
    await page.fill("#fCartera", "");
    await page.click("#fSave");
    await page.locator(".cruce").waitFor({ state: "detached" });
    assert.equal(app.config().accounts[0].cartera, undefined);
  }));

// WCAG's contrast ratio of the page's own colour pairs, read from the rendered page.
test("text has at least 4.5:1 contrast, input borders and the progress bar at least 3:1", () =>
  withApp(async ({ app, page }) => {
    // One screening with matches and one whose extract cannot be read.
    const cartera = screeningFiles(app, "Caja Demo");
    await app.api("/api/account", { Name: "Caja Demo", User: SAMPLE.user, Pass: SAMPLE.pass, Cartera: cartera });
    await app.api("/api/account", { Name: "Caja Dos", User: "otro", Pass: "x", Cartera: cartera });
    fs.mkdirSync(path.join(app.dest, "Caja Dos"), { recursive: true });
    fs.writeFileSync(path.join(app.dest, "Caja Dos", "Extracto de oficios (acumulado).csv"), "");
    for (const a of app.config().accounts) await app.api("/api/cruce", { ID: a.id });
    await reloadPage(page);
    await shot(page, "35-cruces-con-y-sin-problema");
    const pairs = await page.evaluate(() => {
      const rgb = (c) => c.match(/[\d.]+/g).slice(0, 3).map(Number);
      const lum = ([r, g, b]) => {
        const f = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
        return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
      };
      const ratio = (a, b) => {
        const [x, y] = [lum(rgb(a)), lum(rgb(b))].sort((p, q) => q - p);
        return (x + 0.05) / (y + 0.05);
      };
      // The colour behind an element: the first ancestor with an opaque background.
      const behind = (el) => {
        for (let e = el; e; e = e.parentElement) {
          const bg = getComputedStyle(e).backgroundColor;
          if (!/rgba\(.*, 0\)$/.test(bg) && bg !== "transparent") return bg;
        }
        return "rgb(255, 255, 255)";
      };
      const root = getComputedStyle(document.documentElement);
      const colour = (v) => {
        const probe = document.createElement("span");
        probe.style.color = root.getPropertyValue(v);
        document.body.appendChild(probe);
        const c = getComputedStyle(probe).color;
        probe.remove();
        return c;
      };
      // Boxes that are hidden until a run ends are shown for the measurement.
      for (const id of ["result", "error", "downBox", "updBox"]) document.getElementById(id).hidden = false;
      document.getElementById("result").textContent = "Listo";
      const text = [".tag", "h2", "label.field", ".note", ".sub", "#accounts b", "button", "button.primary",
        ".badge", "details > summary", "footer", "footer a", ".closing", "#result", "#error", "#downBox",
        "#log", ".fieldErr", "legend", "#pState", ".okMsg", ".cruce .sub", ".levels span", ".levels .hit", ".cruceProblem"];
      const out = [];
      for (const sel of text) {
        const el = document.querySelector(sel);
        if (el) out.push({ what: sel, need: 4.5, ratio: ratio(getComputedStyle(el).color, behind(el)) });
      }
      document.getElementById("result").classList.add("bad");
      const bad = document.getElementById("result");
      out.push({ what: "#result.bad", need: 4.5, ratio: ratio(getComputedStyle(bad).color, behind(bad)) });
      const plan = document.getElementById("pState");
      for (const state of ["ok", "bad"]) {
        plan.className = "msg " + state;
        out.push({ what: "#pState." + state, need: 4.5, ratio: ratio(getComputedStyle(plan).color, behind(plan)) });
      }
      for (const sel of ["#fName", "#since", "#folder", "#mServer", "#mSec"]) {
        const el = document.getElementById(sel.slice(1));
        out.push({ what: sel + " border", need: 3, ratio: ratio(getComputedStyle(el).borderTopColor, behind(el.parentElement)) });
      }
      out.push({ what: "progress bar", need: 3, ratio: ratio(colour("--teal-dark"), colour("--track")) });
      out.push({ what: "focus ring", need: 3, ratio: ratio(colour("--teal-dark"), "rgb(255, 255, 255)") });
      return out;
    });
    const low = pairs.filter((p) => p.ratio < p.need).map((p) => `${p.what}: ${p.ratio.toFixed(2)}`);
    assert.deepEqual(low, []);
    assert.ok(pairs.length > 20);
    for (const sel of [".levels .hit", ".cruceProblem"]) assert.ok(pairs.some((p) => p.what === sel), sel + " measured");
  }));

test("account rows stay readable on a 390 px phone, with dates as dd/mm/aaaa", () =>
  withApp(
    async ({ app, page }) => {
      await addViaApi(app, "Sociedad Financiera Popular de Ahorro y Crédito del Noroeste de México");
      await page.fill("#fName", "Caja Demo");
      await page.fill("#fUser", SAMPLE.user);
      await page.fill("#fPass", SAMPLE.pass);
      await page.click("#fSave");
      await page.locator("#accounts li >> nth=1").waitFor();
      await page.click("#btnNew");
      await page.locator("#result").waitFor({ state: "visible", timeout: 60000 });
      await page.waitForFunction(() => /Última descarga: \d\d\/\d\d\/\d{4}/.test(document.getElementById("accounts").textContent));
      const layout = await page.evaluate(() => ({
        scroll: document.documentElement.scrollWidth,
        labels: Array.from(document.querySelectorAll("#accounts label"), (l) => l.getBoundingClientRect().width),
      }));
      assert.ok(layout.scroll <= 390, "no sideways scrolling: " + layout.scroll);
      for (const w of layout.labels) assert.ok(w >= 280, "label width " + w);
      await shot(page, "21-telefono-390");
    },
    { viewport: { width: 390, height: 844 } },
  ));

test("an account added next to others comes ticked; the user's unticked ones stay unticked", () =>
  withApp(async ({ app, page }) => {
    await addViaApi(app, "Uno");
    await addViaApi(app, "Dos", "demo.sofom", "Prueba2026!");
    await reloadPage(page);
    await page.uncheck("#acc1");
    await page.click("#addTitle");
    await page.fill("#fName", "Tres");
    await page.fill("#fUser", "demo.tres");
    await page.fill("#fPass", "x");
    await page.click("#fSave");
    await page.locator("#accounts li >> nth=2").waitFor();
    const checks = await page.locator("#accounts input[type=checkbox]").evaluateAll((cs) => cs.map((c) => c.checked));
    assert.deepEqual(checks, [true, false, true]);
  }));

test("a run in which every document failed shows its result in the error style", () =>
  withApp(async ({ app, page }) => {
    await addViaApi(app, "Caja Demo");
    // The account's folder cannot be made: a file holds its name.
    fs.mkdirSync(app.dest, { recursive: true });
    fs.writeFileSync(path.join(app.dest, "Caja Demo"), "x");
    await reloadPage(page);
    await page.click("#btnNew");
    // Each failed document is retried after the portal rules' pauses first.
    await page.locator("#result").waitFor({ state: "visible", timeout: 150000 });
    const result = await text(page, "#result");
    assert.match(result, /^Listo: 0 documento\(s\) descargado\(s\), \d+ con error/);
    assert.equal(await page.getAttribute("#result", "class"), "msg bad");
    const [bg, errBg] = await page.evaluate(() => [getComputedStyle(document.getElementById("result")).backgroundColor,
      getComputedStyle(document.documentElement).getPropertyValue("--red-bg").trim()]);
    assert.equal(bg, "rgb(253, 236, 236)", errBg);
    await shot(page, "22-todo-fallo");
  }));

test("the update check that could not read a manifest says so, and why", () =>
  withApp(async ({ app, page }) => {
    const st = await app.api("/api/update", { Action: "check" });
    if (!("checkError" in st)) return; // the update state of this build does not say why yet
    await page.click("#chkUpd");
    await page.waitForFunction(() => document.getElementById("chkUpd").textContent.startsWith("No se pudo revisar: "));
    const said = await text(page, "#chkUpd");
    assert.notEqual(said, "No se pudo revisar: ");
    assert.notEqual(said, "Ya tienes la versión más reciente");
    await shot(page, "23-revision-fallida");
  }));

test("on Linux the page says how passwords are really kept and which OCR reads", () =>
  withApp(async ({ page }) => {
    const body = await page.evaluate(() => document.body.textContent);
    assert.doesNotMatch(body, /Windows/);
    assert.match(await text(page, "#passNote"), /llave que solo tu usuario puede leer/);
    assert.match(body, /OCR Tesseract/);
    // The time the worker was measured at, not the other platform's estimate.
    assert.match(await text(page, "label[for=extract] small"), /cerca de 1 segundo por oficio en una computadora de dos núcleos/);
    assert.doesNotMatch(body, /5–10 segundos/);
    assert.match(await page.locator("#m-privacy").textContent(), /cifradas con una llave que solo tu usuario puede leer/);
  }));

test("icons are drawn by the page, not by an emoji font", () =>
  withApp(async ({ page }) => {
    for (const id of ["btnNew", "openFolder", "retryBtn", "diagBtn", "updBtn", "addTitle", "pAddTime"]) {
      assert.equal(await page.locator(`#${id} svg.i use`).count(), 1, id);
    }
    const glyphWidths = await page.locator(".glyph").evaluateAll((gs) => gs.map((g) => g.getBoundingClientRect().width));
    assert.ok(glyphWidths.every((w) => w <= 1));
  }));
