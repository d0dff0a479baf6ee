// The «Bandeja» in headless Chromium against the real program: a run with extraction over the
// sample portal, then a customer file and a second run, and the officer's day worked with the
// keyboard alone at desktop and phone widths. Screenshots in <build>/browser-screenshots.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { SAMPLE, launch, openPage, shot, shots, startOrvelo, startPortal } from "./harness.mjs";

let browser;
let portal;
let app;

before(async () => {
  browser = await launch();
  portal = await startPortal();
  app = await startOrvelo({ portalBase: portal.base });
  await app.api("/api/account", { Name: "Caja Demo", User: SAMPLE.user, Pass: SAMPLE.pass });
  const id = (await app.api("/api/state")).accounts[0].ID;
  await app.api("/api/run", { IDs: [id], Mode: "nuevos", Since: "", Extract: true });
  await app.waitIdle();
  // A customer file with the first person the letters named, by RFC, and a namesake of the
  // second without one: the second run screens them.
  const folder = path.join(app.dest, "Caja Demo");
  const rows = readCsv(path.join(folder, "Extracto de oficios (acumulado).csv"));
  const named = rows.filter((r) => r.Nombre);
  assert.ok(named.length >= 2, "the sample letters name at least two persons");
  const withRfc = named.find((r) => r.RFC) || named[0];
  const other = named.find((r) => r !== withRfc);
  const cartera = path.join(app.tmp, "clientes.csv");
  fs.writeFileSync(cartera, "No. de cliente;Nombre completo;RFC\r\n" +
    "C-1;" + withRfc.Nombre + ";" + withRfc.RFC + "\r\nC-2;" + other.Nombre + ";\r\nC-3;Nadie Conocido;\r\n");
  await app.api("/api/account", { ID: id, Name: "Caja Demo", User: SAMPLE.user, Pass: "", Cartera: cartera });
  await app.api("/api/run", { IDs: [id], Mode: "todos", Since: "", Extract: true });
  await app.waitIdle();
  app.person = withRfc;
});
after(async () => {
  await app?.stop();
  await browser?.close();
  await portal?.stop();
});

// The rows of an extract, by header name.
function readCsv(file) {
  const text = fs.readFileSync(file, "utf8").replace(/^\uFEFF/, "");
  const lines = [];
  let row = [], cell = "", quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') { cell += '"'; i++; } else if (c === '"') quoted = false; else cell += c;
    } else if (c === '"') quoted = true;
    else if (c === ",") { row.push(cell); cell = ""; }
    else if (c === "\n") { row.push(cell.replace(/\r$/, "")); lines.push(row); row = []; cell = ""; }
    else cell += c;
  }
  const [head, ...rest] = lines;
  return rest.map((r) => Object.fromEntries(head.map((h, i) => [h, r[i] || ""])));
}

// Tab (or Shift+Tab) until the focused element satisfies `check`: what the keyboard can reach.
async function tabTo(page, check, arg, back = false) {
  for (let i = 0; i < 400; i++) {
    if (await page.evaluate(check, arg)) return;
    await page.keyboard.press(back ? "Shift+Tab" : "Tab");
  }
  throw new Error("not reachable with the keyboard: " + check.toString());
}
const focusedText = (t) => document.activeElement && document.activeElement.textContent.trim() === t;
const focusedId = (id) => document.activeElement && document.activeElement.id === id;

async function deskPage(viewport) {
  const view = await openPage(browser, app, "", viewport);
  await view.page.locator("#desk").waitFor({ state: "visible" });
  await view.page.locator("#dPanel article").first().waitFor();
  return view;
}

test("the desk comes first and shows each letter with what it orders, its persons and matches", async () => {
  const { page, close } = await deskPage({ width: 1280, height: 900 });
  try {
    const order = await page.evaluate(() => Array.from(document.querySelectorAll("main > section:not([hidden])"), (s) => s.id || s.getAttribute("aria-labelledby")));
    assert.equal(order[0], "desk");
    const pending = Number(/\((\d+)\)/.exec(await page.locator("#tabPend").innerText())[1]);
    const letters = await page.locator("#dPanel article").count();
    assert.ok(pending >= 2 && letters === Math.min(pending, 20), `${pending} pending, ${letters} shown`);
    const tasks = await page.locator("#dPanel .task").allInnerTexts();
    for (const t of tasks) assert.ok(["Bloquear", "Desbloquear / reanudar servicios", "No aplica: homónimo aclarado", "Aviso general"].includes(t), t);
    const all = await page.locator("#dPanel").innerText();
    assert.match(all, new RegExp(app.person.Nombre.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")));
    assert.match(all, /llegó \d\d\/\d\d\/\d{4} \d\d:\d\d \(hace \d+ min\)/);
    assert.match(all, /Cliente C-1/);
    assert.ok((await page.locator("#dPanel .new").count()) >= 1, "the run's matches are new");
    await shot(page, "desk-01-bandeja-1280");
  } finally {
    await close();
  }
});

test("keyboard only: confirm and dismiss matches, attend a letter with a note, reopen it", async () => {
  const { page, close } = await deskPage({ width: 1280, height: 900 });
  try {
    const before = Number(/\((\d+)\)/.exec(await page.locator("#tabPend").innerText())[1]);
    await page.locator("#ver").click(); // start from the top, as the officer does
    await tabTo(page, focusedText, "Confirmar");
    await page.keyboard.press("Enter");
    await page.locator("#dPanel .decided", { hasText: "Confirmada: es nuestro cliente" }).first().waitFor();
    await tabTo(page, focusedText, "Descartar");
    // Skip the confirmed one's own «Descartar» when there is another match to dismiss.
    if ((await page.locator("#dPanel .matches > li").count()) > 1) {
      await page.keyboard.press("Tab");
      await tabTo(page, focusedText, "Descartar");
    }
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.type("homónimo: otra fecha de nacimiento");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    await page.locator("#dPanel .decided.off", { hasText: "homónimo: otra fecha de nacimiento" }).first().waitFor();
    await shot(page, "desk-02-coincidencias");

    await page.locator("#ver").click();
    await tabTo(page, () => document.activeElement && document.activeElement.matches("input[data-note^=l]"));
    const letter = await page.evaluate(() => document.activeElement.closest("article").getAttribute("aria-labelledby"));
    await page.keyboard.type("Cuentas bloqueadas a las 10:05");
    await page.keyboard.press("Tab");
    assert.equal(await page.evaluate(() => document.activeElement.textContent.trim()), "✔Marcar como atendido");
    await page.keyboard.press("Enter");
    await page.waitForFunction((n) => document.getElementById("tabPend").textContent === "Por atender (" + n + ")", before - 1);
    await page.locator("#" + letter).waitFor({ state: "detached" });

    await page.locator("#tabPend").focus();
    await page.keyboard.press("ArrowRight");
    await page.locator("#" + letter).waitFor();
    const done = await page.locator("#dPanel article[aria-labelledby=" + letter + "]").innerText();
    assert.match(done, /Atendido por \S+ el \d{4}-\d\d-\d\d \d\d:\d\d:\d\d · «Cuentas bloqueadas a las 10:05»/);
    await shot(page, "desk-03-atendidos");
    await tabTo(page, focusedText, "Reabrir");
    await page.keyboard.press("Enter");
    await page.waitForFunction((n) => document.getElementById("tabPend").textContent === "Por atender (" + n + ")", before);
  } finally {
    await close();
  }
});

test("search, history, open the letter and the proof of review", async () => {
  const { page, close } = await deskPage({ width: 1280, height: 900 });
  try {
    await page.locator("#ver").click();
    await tabTo(page, focusedId, "dQuery");
    // Lower case, no accents, the first letters of two words.
    const words = app.person.Nombre.normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase().split(/\s+/);
    await page.keyboard.type(words.slice(0, 2).map((w) => w.slice(0, 3)).join(" "));
    await page.keyboard.press("Enter");
    await page.locator("#dPanel .hits li").first().waitFor();
    assert.match(await page.locator("#dPanel .hits").innerText(), new RegExp(app.person.Nombre.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")));
    await shot(page, "desk-04-busqueda");
    await tabTo(page, focusedText, "Abrir oficio");
    await page.keyboard.press("Enter");
    for (let i = 0; i < 50 && !app.opened().some((p) => p.endsWith(".pdf")); i++) await new Promise((r) => setTimeout(r, 100));
    assert.ok(app.opened().some((p) => p.startsWith(app.dest) && p.endsWith(".pdf")), app.opened().join("\n"));

    // The tab list is one stop of the keyboard; the arrows move inside it.
    await tabTo(page, focusedId, "tabPend", true);
    await page.keyboard.press("ArrowLeft");
    await page.locator("#dPanel .runs li").first().waitFor();
    const runs = await page.locator("#dPanel .runs li").allInnerTexts();
    assert.equal(runs.length, 2);
    assert.match(runs[0], /Manual · Caja Demo/);
    assert.match(runs[1], /Listo: \d+ documento\(s\) descargado\(s\)/);
    await shot(page, "desk-05-historial");

    await tabTo(page, () => document.activeElement && document.activeElement.textContent === "Constancia de revisión");
    await page.keyboard.press("Enter");
    await tabTo(page, focusedText, "Generar constancia");
    await page.keyboard.press("Enter");
    await page.locator("#pfOut table").waitFor();
    const saved = /«(.*)»/.exec(await page.locator("#pfOut .okMsg").innerText())[1];
    assert.ok(saved.startsWith(path.join(app.dest, "Caja Demo", "Constancia de revisión ")), saved);
    assert.ok(fs.existsSync(saved));
    assert.match(await page.locator("#pfOut table").innerText(), /Ejecución[\s\S]*Recibido[\s\S]*Coincidencia confirmada/);
    await shot(page, "desk-06-constancia");
  } finally {
    await close();
  }
});

test("at phone width nothing runs off the screen and the bad filters are refused in place", async () => {
  const { page, close } = await deskPage({ width: 390, height: 844 });
  try {
    await shot(page, "desk-07-bandeja-390");
    // What the phone's screen shows first, at its own size.
    await page.screenshot({ path: path.join(shots, "desk-07-pantalla-390.png") });
    assert.ok(await page.evaluate(() => document.scrollingElement.scrollWidth <= 390), "no sideways scrolling");
    await page.locator("#ver").click();
    await tabTo(page, () => document.activeElement && document.activeElement.textContent === "Filtros");
    await page.keyboard.press("Enter");
    await tabTo(page, focusedId, "dFrom");
    await page.keyboard.type("31/02/2026");
    await tabTo(page, focusedText, "Aplicar filtros");
    await page.keyboard.press("Enter");
    assert.equal(await page.locator("#dFilterMsg").innerText(), "Escribe las fechas como dd/mm/aaaa.");
    await page.locator("#dFrom").fill("");
    await tabTo(page, focusedId, "dMatches", true);
    await page.keyboard.press("Space");
    await tabTo(page, focusedText, "Aplicar filtros");
    await page.keyboard.press("Enter");
    // Only the letters whose persons matched a customer stay.
    await page.waitForFunction(() => {
      const letters = Array.from(document.querySelectorAll("#dPanel article"));
      return letters.length >= 1 && letters.length < 4 && letters.every((a) => a.querySelector(".matches li"));
    });
    await shot(page, "desk-08-filtro-390");
    assert.ok(await page.evaluate(() => document.scrollingElement.scrollWidth <= 390), "no sideways scrolling");
  } finally {
    await close();
  }
});
