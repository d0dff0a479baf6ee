// The «Descargas programadas» card in headless Chromium against the real program. The
// system scheduler is met through stand-ins first on the program's PATH: a user service
// manager that does not answer, and a crontab that keeps its table in a file of the test
// (or refuses, for the failure the page must show).
import assert from "node:assert/strict";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { SAMPLE, launch, openPage, shot, shots, startOrvelo, startPortal } from "./harness.mjs";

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

const NO_USER_MANAGER = "#!/bin/sh\necho 'Failed to connect to bus: No medium found' >&2\nexit 1\n";
const REFUSING_CRONTAB = "#!/bin/sh\necho 'crontab: cannot open spool: Permission denied' >&2\nexit 1\n";
function crontabIn(file) {
  return `#!/bin/sh
case "$1" in
  -l) if [ -f '${file}' ]; then cat '${file}'; else echo 'no crontab for tester' >&2; exit 1; fi ;;
  -) cat > '${file}' ;;
  *) exit 2 ;;
esac
`;
}

async function withCard(fn, { crontab, viewport } = {}) {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "orvelo-programa-"));
  const table = path.join(scratch, "crontab.txt");
  const app = await startOrvelo({ portalBase: portal.base, tools: { systemctl: NO_USER_MANAGER, crontab: crontab || crontabIn(table) } });
  let view;
  try {
    await app.api("/api/account", { Name: "Caja Norte", User: SAMPLE.user, Pass: SAMPLE.pass });
    await app.api("/api/account", { Name: "Sofom Sur", User: "demo.sofom", Pass: "Prueba2026!" });
    view = await openPage(browser, app, "", viewport);
    await view.page.locator("#pAccs label >> nth=1").waitFor({ state: "attached" });
    await fn({ app, table: () => (fs.existsSync(table) ? fs.readFileSync(table, "utf8") : ""), ...view });
  } finally {
    await view?.close();
    await app.stop();
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

const text = (page, sel) => page.locator(sel).innerText();
const checked = (page, sel) => page.locator(sel).evaluateAll((cs) => cs.filter((c) => c.checked).map((c) => c.value));
const times = (page) => page.locator("#pTimes input").evaluateAll((fs) => fs.map((f) => f.value));

// The first start of every working day at `hours` strictly after now, as the page shows it.
function nextWorkingStart(hours) {
  const now = new Date();
  for (let d = 0; d <= 7; d++) {
    for (const h of hours) {
      const t = new Date(now.getFullYear(), now.getMonth(), now.getDate() + d, h, 0);
      const wd = t.getDay();
      if (wd === 0 || wd === 6 || t <= now) continue;
      const two = (v) => String(v).padStart(2, "0");
      return `${two(t.getDate())}/${two(t.getMonth() + 1)}/${t.getFullYear()} ${two(h)}:00`;
    }
  }
  return "";
}

async function switchOn(page) {
  await page.check("#pOn");
  await page.locator("#pPlan").waitFor({ state: "visible" });
}

test("the plan's round trip: switched on it starts as working days at 09:00; saved, it is registered and comes back after a reload", () =>
  withCard(async ({ app, table, page, dialogs }) => {
    assert.equal(await text(page, "#pReg"), "Las descargas programadas están desactivadas.");
    assert.equal(await text(page, "#pLast"), "Aún no se ha hecho ninguna descarga programada.");
    assert.equal(await page.locator("#pPlan").isVisible(), false);
    await shot(page, "30-programa-apagado");

    await switchOn(page);
    assert.equal(await text(page, "#pReg"), "Pulsa «Guardar programa» para activarlas.");
    assert.deepEqual(await checked(page, "#pDays input"), ["1", "2", "3", "4", "5"]);
    assert.deepEqual(await times(page), ["09:00"]);
    assert.equal(await page.locator("#pAllAcc").isChecked(), true);
    assert.equal(await page.locator("#pAccs").isVisible(), false);

    // By keyboard: a new hour takes the focus; "9:00"-style entries are understood.
    await page.click("#pAddTime");
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), "Hora 2");
    await page.keyboard.type("15:00");
    await page.click("#pAddTime");
    await page.keyboard.type("7:30");
    // Removing one gives the focus to its neighbour, not to the page's top.
    await page.click("#pTimes li >> nth=2 >> button");
    assert.equal(await page.evaluate(() => document.activeElement.value), "15:00");

    await page.uncheck("#pAllAcc");
    assert.deepEqual((await checked(page, "#pAccs input")).length, 2);
    await page.uncheck("#pAccs label:has-text('Sofom Sur') input");
    await page.check("#pExtract");
    await page.check("#pNotify");
    await page.click("#pMailBox summary");
    await page.check("#mOn");
    await page.fill("#mServer", "smtp.ejemplo.mx");
    await page.fill("#mPort", "465");
    await page.selectOption("#mSec", "tls");
    await page.fill("#mUser", "avisos");
    await page.fill("#mPass", "Correo-Secreto-9");
    await page.fill("#mFrom", "avisos@ejemplo.mx");
    await page.fill("#mTo", "ana@ejemplo.mx; luis@ejemplo.mx");
    await page.check("#mAttach");
    await page.click("#pSave");
    await page.locator("#pSaved").waitFor({ state: "visible" });
    assert.equal(await page.locator("#pMsg").isVisible(), false);

    const north = app.config().accounts.find((a) => a.name === "Caja Norte").id;
    const saved = app.config().programa;
    assert.equal(saved.on, true);
    assert.deepEqual(saved.times, ["09:00", "15:00"]);
    assert.deepEqual(saved.days, [1, 2, 3, 4, 5]);
    assert.deepEqual(saved.accounts, [north]);
    assert.equal(saved.extract, true);
    assert.equal(saved.notifyManual, true);
    assert.equal(saved.registered, true);
    const { pass, ...mail } = saved.mail;
    assert.deepEqual(mail, { on: true, server: "smtp.ejemplo.mx", port: 465, security: "tls", user: "avisos", from: "avisos@ejemplo.mx", to: ["ana@ejemplo.mx", "luis@ejemplo.mx"], attach: true });
    assert.ok(pass && !pass.includes("Correo-Secreto-9"), "the password is kept protected");
    assert.match(table(), /--programada/);
    assert.match(table(), /^0 9 \* \* 1,2,3,4,5 .*--programada/m);
    assert.match(table(), /^0 15 \* \* 1,2,3,4,5 .*--programada/m);

    const expected = "Próxima descarga: " + nextWorkingStart([9, 15]);
    assert.equal(await text(page, "#pNext"), expected);
    assert.equal(await text(page, "#pReg"), "✔ Registrada con el sistema.");
    assert.equal(await page.inputValue("#mPass"), "");
    await shot(page, "31-programa-guardado");

    await page.reload();
    await page.locator("#pPlan").waitFor({ state: "visible" });
    assert.deepEqual(await times(page), ["09:00", "15:00"]);
    assert.deepEqual(await checked(page, "#pDays input"), ["1", "2", "3", "4", "5"]);
    assert.equal(await page.locator("#pAllAcc").isChecked(), false);
    assert.deepEqual(await checked(page, "#pAccs input"), [north]);
    assert.equal(await page.locator("#pExtract").isChecked(), true);
    assert.equal(await page.locator("#pNotify").isChecked(), true);
    assert.equal(await page.locator("#pMailBox").getAttribute("open"), "");
    assert.equal(await page.inputValue("#mServer"), "smtp.ejemplo.mx");
    assert.equal(await page.inputValue("#mPort"), "465");
    assert.equal(await page.inputValue("#mSec"), "tls");
    assert.equal(await page.inputValue("#mTo"), "ana@ejemplo.mx, luis@ejemplo.mx");
    assert.equal(await page.locator("#mAttach").isChecked(), true);
    // The password is never shown back, only that one is kept.
    assert.equal(await page.inputValue("#mPass"), "");
    assert.equal(await page.getAttribute("#mPass", "placeholder"), "(guardada; vacía = sin cambios)");
    assert.doesNotMatch(await page.content(), /Correo-Secreto-9/);
    assert.equal(await text(page, "#pNext"), expected);
    await shot(page, "32-programa-recargado");

    // Saving again without typing a password keeps the stored one; switching off removes
    // the crontab line and promises no next start.
    await page.uncheck("#pOn");
    await page.click("#pSave");
    await page.waitForFunction(() => document.getElementById("pReg").textContent === "Las descargas programadas están desactivadas.");
    assert.equal(app.config().programa.mail.pass, pass);
    assert.equal(app.config().programa.on, false);
    assert.doesNotMatch(table(), /--programada/);
    assert.equal(await page.locator("#pNext").isVisible(), false);
    assert.deepEqual(dialogs, []);
  }));

// Each refusal is shown under the card, the focus goes where it is about, and nothing is saved.
const refusals = [
  {
    name: "a time that is not HH:MM",
    edit: async (page) => {
      await page.fill("#pTimes li >> nth=0 >> input", "25:00");
    },
    says: "Hora no válida: «25:00». Escribe la hora como HH:MM, de 00:00 a 23:59.",
    focus: "#pTimes input >> nth=0",
  },
  {
    name: "no day of the week",
    edit: async (page) => {
      for (const c of await page.locator("#pDays input").all()) await c.uncheck();
    },
    says: "Elige al menos un día de la semana.",
    focus: "#pDays input >> nth=0",
  },
  {
    name: "every hour removed",
    edit: async (page) => {
      await page.click("#pTimes li >> nth=0 >> button");
    },
    says: "Indica al menos una hora para la descarga programada.",
    focus: "#pAddTime",
  },
  {
    name: "no account",
    edit: async (page) => {
      await page.uncheck("#pAllAcc");
      for (const c of await page.locator("#pAccs input").all()) await c.uncheck();
    },
    says: "Elige al menos una cuenta o marca «Todas las cuentas».",
    focus: "#pAllAcc",
  },
  {
    name: "an e-mail without its server",
    edit: async (page) => {
      await page.click("#pMailBox summary");
      await page.check("#mOn");
      await page.fill("#mFrom", "avisos@ejemplo.mx");
      await page.fill("#mTo", "ana@ejemplo.mx");
    },
    says: "Falta el servidor de correo.",
  },
];

test("refusals are said inline in Spanish, the focus goes to the field, and nothing is saved", () =>
  withCard(async ({ app, table, page, dialogs }) => {
    for (const [i, r] of refusals.entries()) {
      await page.reload();
      await page.locator("#pAccs label >> nth=1").waitFor({ state: "attached" });
      await switchOn(page);
      await r.edit(page);
      await page.click("#pSave");
      await page.locator("#pMsg").waitFor({ state: "visible" });
      assert.equal(await text(page, "#pMsg"), r.says, r.name);
      if (r.focus) {
        assert.ok(await page.locator(r.focus).evaluate((el) => el === document.activeElement), r.name);
      }
      assert.equal(await page.locator("#pSaved").isVisible(), false, r.name);
      assert.equal(app.config().programa, undefined, r.name);
      await shot(page, `33-programa-rechazo-${i + 1}`);
    }
    const field = page.locator("#pTimes li >> nth=0 >> input");
    await page.reload();
    await switchOn(page);
    await field.fill("9:75");
    await page.click("#pSave");
    await page.locator("#pMsg").waitFor({ state: "visible" });
    assert.equal(await field.getAttribute("aria-invalid"), "true");
    assert.equal(await field.getAttribute("aria-describedby"), "pMsg");
    // Mending the field clears its mark; the message goes with the next save.
    await field.fill("09:15");
    assert.equal(await field.getAttribute("aria-invalid"), "false");
    await page.click("#pSave");
    await page.locator("#pSaved").waitFor({ state: "visible" });
    assert.equal(await page.locator("#pMsg").isVisible(), false);
    assert.deepEqual(app.config().programa.times, ["09:15"]);
    assert.match(table(), /^15 9 /m);
    assert.deepEqual(dialogs, []);
  }));

test("a plan the system scheduler refused is saved as not registered, says why, and promises no next start", () =>
  withCard(
    async ({ app, page }) => {
      await switchOn(page);
      await page.click("#pSave");
      await page.locator("#pSaved").waitFor({ state: "visible" });
      const why =
        "⚠ No se pudo registrar la descarga programada (crontab -l terminó con el código 1: crontab: cannot open spool: Permission denied). " +
        "No se iniciará sola hasta que quede registrada: vuelve a guardar para intentarlo de nuevo.";
      assert.equal(await text(page, "#pReg"), why);
      assert.equal(await page.getAttribute("#pState", "class"), "msg bad");
      assert.equal(await page.getAttribute("#pState", "role"), "alert");
      assert.equal(await page.locator("#pNext").isVisible(), false);
      const saved = app.config().programa;
      assert.equal(saved.on, true);
      assert.equal(saved.registered, false);
      await shot(page, "34-programa-sin-registro");
      await page.reload();
      await page.locator("#pPlan").waitFor({ state: "visible" });
      assert.equal(await text(page, "#pReg"), why);
    },
    { crontab: REFUSING_CRONTAB },
  ));

// A mail server that greets and offers no STARTTLS: the program must refuse to send the
// password over it, and the page shows the program's answer.
async function plainSmtp() {
  const seen = [];
  const server = net.createServer((s) => {
    s.write("220 prueba ESMTP\r\n");
    s.on("data", (d) => {
      for (const line of d.toString().split("\r\n").filter(Boolean)) {
        seen.push(line);
        if (/^(EHLO|HELO)/i.test(line)) s.write("250-prueba\r\n250 AUTH PLAIN LOGIN\r\n");
        else if (/^QUIT/i.test(line)) s.end("221 adios\r\n");
        else s.write("502 no\r\n");
      }
    });
    s.on("error", () => {});
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return { port: server.address().port, seen, close: () => new Promise((r) => server.close(r)) };
}

test("«Enviar correo de prueba» shows the program's answer beside the button, with the card's unsaved values", () =>
  withCard(async ({ app, page, requests, dialogs }) => {
    const smtp = await plainSmtp();
    try {
      await page.click("#pMailBox summary");
      await page.click("#mTest");
      await page.locator("#mTestMsg").waitFor({ state: "visible" });
      assert.equal(await text(page, "#mTestMsg"), "Falta el servidor de correo.");

      await page.fill("#mServer", "127.0.0.1");
      await page.fill("#mPort", String(smtp.port));
      await page.fill("#mUser", "avisos");
      await page.fill("#mPass", "Correo-Secreto-9");
      await page.fill("#mFrom", "avisos@ejemplo.mx");
      await page.fill("#mTo", "ana@ejemplo.mx");
      await page.click("#mTest");
      await page.waitForFunction(() => /^No se pudo enviar el correo: /.test(document.getElementById("mTestMsg").textContent));
      const said = await text(page, "#mTestMsg");
      assert.doesNotMatch(said, /Correo-Secreto-9/);
      assert.equal(await page.locator("#mTestOk").isVisible(), false);
      assert.equal(await text(page, "#mTest"), "Enviar correo de prueba");
      assert.equal(await page.locator("#mTest").isDisabled(), false);
      // It reached the server and stopped before any login: no STARTTLS was offered.
      assert.ok(smtp.seen.some((l) => /^EHLO/i.test(l)), smtp.seen.join("|"));
      assert.ok(!smtp.seen.some((l) => /^AUTH/i.test(l)), smtp.seen.join("|"));
      const sent = JSON.parse(requests.filter((r) => r.url === "/api/programa/prueba").at(-1).body);
      assert.equal(sent.mail.port, smtp.port);
      assert.equal(sent.on, undefined, "a test message does not depend on the plan's hours");
      // Nothing was saved by testing.
      assert.equal(app.config().programa, undefined);
      assert.deepEqual(dialogs, []);
      await shot(page, "35-correo-de-prueba");
    } finally {
      await smtp.close();
    }
  }));

test("the card stays readable on a 390 px phone, without sideways scrolling", () =>
  withCard(
    async ({ page }) => {
      await switchOn(page);
      await page.uncheck("#pAllAcc");
      await page.click("#pAddTime");
      await page.keyboard.type("15:00");
      await page.click("#pMailBox summary");
      const scroll = await page.evaluate(() => document.documentElement.scrollWidth);
      assert.ok(scroll <= 390, "no sideways scrolling: " + scroll);
      // A long label beside a box must not squeeze the box below a finger's target.
      const boxes = await page.locator("section[aria-labelledby=hProg] input[type=checkbox]").evaluateAll((bs) =>
        bs.filter((b) => b.offsetParent).map((b) => Math.round(b.getBoundingClientRect().width)));
      assert.ok(boxes.length > 10 && boxes.every((w) => w >= 18), "checkbox widths " + boxes);
      await shot(page, "36-programa-telefono-390");
      await page.locator("section[aria-labelledby=hProg]").screenshot({ path: path.join(shots, "36-programa-telefono-390-tarjeta.png") });
    },
    { viewport: { width: 390, height: 844 } },
  ));

test("a scheduled run that ends while the page is open shows its time and result in the card", () =>
  withCard(async ({ app, page }) => {
    await switchOn(page);
    await page.click("#pSave");
    await page.locator("#pSaved").waitFor({ state: "visible" });
    // What the system scheduler's start asks of a serving instance.
    await app.api("/api/programada", {});
    await page.waitForFunction(() => document.getElementById("pLast").textContent.startsWith("Última descarga programada: "), null, { timeout: 60000 });
    const saved = app.config().programa;
    const [date, time] = saved.lastRun.split(" ");
    const [y, m, d] = date.split("-");
    assert.equal(await text(page, "#pLast"), `Última descarga programada: ${d}/${m}/${y} ${time}\n${saved.lastResult}`);
    assert.match(saved.lastResult, /documento/);
    // The card's fields were not reset by the state that came with the run's end.
    assert.equal(await page.locator("#pOn").isChecked(), true);
    await shot(page, "37-programa-ultima-descarga");
  }));
