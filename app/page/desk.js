"use strict";
// The «Bandeja»: what arrived across the accounts and what is left to do, over /api/bandeja.
// It uses the page's own helpers (api, esc, icon, showDate, isoDate, say, $) and shows itself
// as soon as the program holds a letter.
(() => {
  const box = document.createElement("section");
  box.className = "card";
  box.id = "desk";
  box.hidden = true;
  box.setAttribute("aria-labelledby", "hDesk");
  box.innerHTML = `
  <h2 id="hDesk">Bandeja</h2>
  <div id="dNoticeBox" class="msg dWarn" role="alert" hidden><p id="dNotice"></p><button type="button" data-act="aviso">Entendido</button></div>
  <div id="dIndex" role="status" hidden><b id="dIndexTxt"></b><progress id="dIndexBar" max="1" value="0" aria-labelledby="dIndexTxt"></progress></div>
  <div class="dTabs" role="tablist" aria-label="Vista de la bandeja">
    <button type="button" role="tab" id="tabPend" data-tab="pendientes" aria-selected="true" aria-controls="dPanel">Por atender</button>
    <button type="button" role="tab" id="tabDone" data-tab="atendidos" aria-selected="false" aria-controls="dPanel" tabindex="-1">Atendidos</button>
    <button type="button" role="tab" id="tabHist" data-tab="historial" aria-selected="false" aria-controls="dPanel" tabindex="-1">Historial</button>
  </div>
  <form id="dSearch" role="search">
    <label for="dQuery" class="field">Buscar en todos los oficios leídos</label>
    <div class="folderRow"><input type="search" id="dQuery" placeholder="Nombre, RFC o CURP" autocomplete="off" spellcheck="false" aria-describedby="dSearchMsg"><button type="submit">Buscar</button></div>
    <p id="dSearchMsg" class="fieldErr" role="alert" hidden></p>
  </form>
  <details id="dFilters"><summary>Filtros</summary>
    <div class="pair">
      <div><label class="field" for="dAcc">Cuenta</label><select id="dAcc"><option value="">Todas las cuentas</option></select></div>
      <div><label class="field" for="dFrom">Llegó desde</label><input type="text" id="dFrom" placeholder="dd/mm/aaaa" inputmode="numeric" autocomplete="off"></div>
      <div><label class="field" for="dTo">Hasta</label><input type="text" id="dTo" placeholder="dd/mm/aaaa" inputmode="numeric" autocomplete="off"></div>
    </div>
    <label class="check spaced"><input type="checkbox" id="dMatches"><span>Solo oficios con coincidencias en la cartera</span></label>
    <div class="row"><button type="button" id="dApply">Aplicar filtros</button><button type="button" id="dClear">Quitar filtros</button></div>
    <p id="dFilterMsg" class="fieldErr" role="alert" hidden></p>
  </details>
  <div id="dPanel" role="tabpanel" aria-labelledby="tabPend" tabindex="-1"></div>
  <p id="dMsg" class="fieldErr" role="alert" hidden></p>
  <details id="dProof"><summary>Constancia de revisión</summary>
    <div class="pair">
      <div><label class="field" for="pfAcc">Cuenta</label><select id="pfAcc"></select></div>
      <div><label class="field" for="pfDay">Día</label><input type="text" id="pfDay" placeholder="dd/mm/aaaa" inputmode="numeric" autocomplete="off"></div>
    </div>
    <div class="row"><button type="button" id="pfMake">Generar constancia</button></div>
    <p id="pfMsg" class="fieldErr" role="alert" hidden></p>
    <div id="pfOut"></div>
  </details>`;
  $("updBox").after(box);

  const view = { tab: "pendientes", page: 0, query: "", filter: {}, counts: "" };
  const TASK = { "Bloquear": "tBlock", "Desbloquear / reanudar servicios": "tUnblock", "No aplica: homónimo aclarado": "tNA" };
  const two = (n) => String(n).padStart(2, "0");
  const today = () => { const d = new Date(); return two(d.getDate()) + "/" + two(d.getMonth() + 1) + "/" + d.getFullYear(); };

  // «05/01/2026 09:10 (hace 3 h)»: a block on the list means acting within hours.
  function arrived(stamp) {
    const m = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2})/.exec(stamp || "");
    if (!m) return esc(stamp);
    const when = new Date(+m[1], +m[2] - 1, +m[3], +m[4], +m[5]);
    const mins = Math.max(0, Math.round((Date.now() - when) / 60000));
    const ago = mins < 60 ? mins + " min" : mins < 48 * 60 ? Math.round(mins / 60) + " h" : Math.round(mins / 1440) + " días";
    return esc(m[3] + "/" + m[2] + "/" + m[1] + " " + m[4] + ":" + m[5]) + " (hace " + ago + ")";
  }
  const ids = (label, value) => value ? " · " + label + " " + esc(value) : "";

  function matchHtml(m, person) {
    const hit = m.Nivel !== "Homónimo";
    let h = '<li><span class="lvl' + (hit ? " hit" : "") + '">' + esc(m.Nivel) + "</span>" + (m.Nueva ? '<span class="new">Nueva</span>' : "") +
      " · Cliente <b>" + esc(m.Clave) + "</b> " + esc(m.Cliente) + ids("RFC", m.RFC) + ids("CURP", m.CURP) + ids("Nac.", m.Nacimiento);
    if (m.Coincide) h += '<div class="sub">' + esc(m.Coincide) + "</div>";
    if (m.QueHacer) h += '<div class="sub">Qué hacer: ' + esc(m.QueHacer) + "</div>";
    if (m.Decision) {
      h += '<div class="decided' + (m.Decision === "descartada" ? " off" : "") + '">' +
        (m.Decision === "confirmada" ? "Confirmada: es nuestro cliente" : "Descartada: no es nuestro cliente") +
        " · " + esc(m.Quien) + " · " + esc(m.Cuando) + (m.Nota ? " · «" + esc(m.Nota) + "»" : "") + "</div>";
    }
    const label = "Nota para la coincidencia de " + m.Cliente + " con " + person;
    h += '<div class="acts"><input type="text" maxlength="1000" placeholder="Nota (opcional)" aria-label="' + esc(label) + '" data-note="m' + m.ID + '">' +
      '<button type="button" data-act="confirmar" data-id="' + m.ID + '">Confirmar</button>' +
      '<button type="button" data-act="descartar" data-id="' + m.ID + '">Descartar</button></div></li>';
    return h;
  }

  function personHtml(p) {
    let h = "<li><b>" + esc(p.Nombre || "Sin nombre") + "</b>" + (p.Alias ? ' <span class="sub">alias ' + esc(p.Alias) + "</span>" : "") +
      '<div class="sub">' + (ids("RFC", p.RFC) + ids("CURP", p.CURP) + ids("Nacimiento", p.Nacimiento)).slice(3) + "</div>";
    if (p.Revisar) h += '<div class="review">' + icon("warn", "⚠") + "Revisar: " + esc(p.Revisar) + "</div>";
    if (p.Coincidencias && p.Coincidencias.length) h += '<ul class="matches" aria-label="Clientes que coinciden">' + p.Coincidencias.map((m) => matchHtml(m, p.Nombre)).join("") + "</ul>";
    return h + "</li>";
  }

  function letterHtml(l) {
    const name = "Oficio " + (l.Oficio || "sin número");
    let h = '<article class="letter' + (l.Ordena === "Bloquear" && !l.Atendido ? " urgent" : "") + '" aria-labelledby="lt' + l.ID + '">' +
      '<div class="lHead"><span class="task ' + (TASK[l.Ordena] || "tGen") + '">' + esc(l.Ordena) + '</span><h3 id="lt' + l.ID + '" tabindex="-1">' +
      esc(name) + (l.Fecha ? " del " + esc(l.Fecha) : "") + "</h3></div>" +
      '<div class="sub"><b>' + esc(l.Cuenta) + "</b> · " + esc(l.Aviso || l.Documento) + (l.FechaAviso ? " · aviso del " + esc(showDate(l.FechaAviso)) : "") +
      " · llegó " + arrived(l.Llegada) + "</div>";
    if (l.Tipo) h += '<div class="sub">' + esc(l.Tipo) + (l.Acuerdo ? " · Acuerdo " + esc(l.Acuerdo) : "") + "</div>";
    if (l.Personas.length) h += '<ul class="persons" aria-label="Personas del oficio">' + l.Personas.map(personHtml).join("") + "</ul>";
    h += '<div class="acts"><button type="button" data-act="oficio" data-id="' + l.ID + '">' + icon("down", "📄") + "Abrir oficio</button>" +
      '<button type="button" data-act="carpeta" data-id="' + l.ID + '">' + icon("folder", "📂") + "Abrir carpeta</button></div>";
    if (l.Atendido) {
      h += '<div class="done">' + icon("check", "✔") + "Atendido por " + esc(l.AtendidoPor) + " el " + esc(l.AtendidoEl) + (l.Nota ? " · «" + esc(l.Nota) + "»" : "") + "</div>" +
        '<div class="acts"><button type="button" data-act="reabrir" data-id="' + l.ID + '">Reabrir</button></div>';
    } else {
      h += '<div class="acts"><input type="text" maxlength="1000" placeholder="Nota (opcional)" aria-label="Nota para el ' + esc(name) + '" data-note="l' + l.ID + '">' +
        '<button type="button" class="primary" data-act="atender" data-id="' + l.ID + '">' + icon("check", "✔") + "Marcar como atendido</button></div>";
    }
    return h + "</article>";
  }

  function selectTab(tab) {
    view.tab = tab;
    view.page = 0;
    view.query = "";
    $("dQuery").value = "";
    for (const b of box.querySelectorAll("[role=tab]")) {
      const on = b.dataset.tab === tab;
      b.setAttribute("aria-selected", on ? "true" : "false");
      b.tabIndex = on ? 0 : -1;
      if (on) $("dPanel").setAttribute("aria-labelledby", b.id);
    }
    show();
  }

  async function showLetters() {
    const body = Object.assign({ State: view.tab, Page: view.page }, view.filter);
    const r = await api("/api/bandeja", body);
    const from = r.total ? r.page * r.pageSize + 1 : 0;
    const to = r.page * r.pageSize + r.letters.length;
    let h = r.letters.length ? r.letters.map(letterHtml).join("") :
      '<p class="note">' + (view.tab === "pendientes" ? "No hay oficios por atender." : "Aún no hay oficios atendidos.") + "</p>";
    if (r.total > r.pageSize) {
      h += '<div class="pager"><span>Oficios ' + from + "–" + to + " de " + r.total + "</span><span>" +
        '<button type="button" data-act="prev"' + (r.page === 0 ? " disabled" : "") + ">Anteriores</button> " +
        '<button type="button" data-act="next"' + (to >= r.total ? " disabled" : "") + ">Siguientes</button></span></div>";
    }
    $("dPanel").innerHTML = h;
  }

  async function showHistory() {
    const r = await api("/api/bandeja/historial", {});
    $("dPanel").innerHTML = r.runs.length ? '<ul class="runs">' + r.runs.map((x) => {
      const kind = x.DelDisco ? "Leída de la carpeta" : x.Programada ? "Programada" : "Manual";
      return "<li><b>" + esc(showDate(x.Inicio.slice(0, 10)) + x.Inicio.slice(10, 16)) + "</b> · " + kind + (x.Cuentas.length ? " · " + esc(x.Cuentas.join(", ")) : "") +
        '<div class="sub">' + x.Avisos + " aviso(s) nuevo(s) · " + x.Oficios + " oficio(s) · " + x.Coincidencias + " coincidencia(s) nueva(s)</div>" +
        "<div>" + esc(x.Resultado) + "</div>" + (x.Problemas ? '<div class="bad">' + esc(x.Problemas) + "</div>" : "") + "</li>";
    }).join("") + "</ul>" : '<p class="note">Aún no hay ejecuciones registradas.</p>';
  }

  async function showSearch() {
    const r = await api("/api/bandeja/buscar", { Query: view.query });
    const head = '<p class="note">' + r.hits.length + " resultado(s) para «" + esc(view.query) + '» · <a href="#" data-act="clearSearch">Volver a la bandeja</a></p>';
    $("dPanel").innerHTML = head + (r.hits.length ? '<ul class="hits">' + r.hits.map((x) => {
      const p = x.Persona, l = x.Oficio;
      return "<li><b>" + esc(p.Nombre) + '</b><div class="sub">' + (ids("RFC", p.RFC) + ids("CURP", p.CURP) + ids("Nacimiento", p.Nacimiento)).slice(3) + "</div>" +
        '<div><span class="task ' + (TASK[l.Ordena] || "tGen") + '">' + esc(l.Ordena) + "</span> Oficio " + esc(l.Oficio || "sin número") +
        (l.Fecha ? " del " + esc(l.Fecha) : "") + " · " + esc(l.Cuenta) + " · " + (l.Atendido ? "atendido" : "por atender") + "</div>" +
        '<div class="acts"><button type="button" data-act="oficio" data-id="' + l.ID + '">Abrir oficio</button></div></li>';
    }).join("") + "</ul>" : "");
  }

  async function show() {
    say("dMsg", "");
    try {
      if (view.query) await showSearch();
      else if (view.tab === "historial") await showHistory();
      else await showLetters();
    } catch (e) {
      say("dMsg", e.message);
    }
  }

  async function refreshState(force) {
    let s;
    try {
      s = await api("/api/bandeja/estado");
    } catch (e) {
      // The program checks its database just after it starts: ask again shortly.
      if (/todavía no está lista/.test(e.message)) setTimeout(() => refreshState(true), 500);
      return;
    }
    box.hidden = !(s.letters > 0 || s.indexing || s.notice);
    $("dNotice").textContent = s.notice;
    $("dNoticeBox").hidden = !s.notice;
    $("dIndex").hidden = !s.indexing;
    if (s.indexing) {
      $("dIndexTxt").textContent = (s.phase || "Leyendo lo que ya está en la carpeta…") + " " + s.done + " de " + s.total;
      $("dIndexBar").max = Math.max(1, s.total);
      $("dIndexBar").value = s.done;
    }
    $("tabPend").textContent = "Por atender (" + s.pending + ")";
    $("tabDone").textContent = "Atendidos (" + (s.letters - s.pending) + ")";
    for (const id of ["dAcc", "pfAcc"]) {
      const sel = $(id), keep = sel.value;
      const first = id === "dAcc" ? '<option value="">Todas las cuentas</option>' : "";
      sel.innerHTML = first + s.accounts.map((a) => '<option value="' + esc(a) + '">' + esc(a) + "</option>").join("");
      if (keep && s.accounts.includes(keep)) sel.value = keep;
    }
    const counts = [s.letters, s.pending, s.indexing].join();
    // A new run's letters appear on their own, but never under the officer's typing.
    const changed = counts !== view.counts;
    view.counts = counts;
    if (force || (changed && !box.contains(document.activeElement))) await show();
  }

  async function act(b) {
    const id = Number(b.dataset.id);
    const note = (key) => { const n = box.querySelector('[data-note="' + key + '"]'); return n ? n.value : ""; };
    const a = b.dataset.act;
    if (a === "prev" || a === "next") {
      view.page += a === "next" ? 1 : -1;
      await show();
      $("dPanel").focus();
      return;
    }
    try {
      if (a === "aviso") {
        await api("/api/bandeja/aviso", {});
        await refreshState(false);
        return;
      }
      if (a === "oficio" || a === "carpeta") {
        await api("/api/bandeja/abrir", { ID: id, What: a });
        return;
      }
      if (a === "atender" || a === "reabrir") await api("/api/bandeja/atender", { ID: id, Attended: a === "atender", Note: note("l" + id) });
      if (a === "confirmar" || a === "descartar") await api("/api/bandeja/decidir", { ID: id, Action: a, Note: note("m" + id) });
      await refreshState(true);
      $("dPanel").focus();
    } catch (e) {
      say("dMsg", e.message);
    }
  }

  box.addEventListener("click", (ev) => {
    const t = ev.target.closest("[data-tab],[data-act]");
    if (!t || !box.contains(t)) return;
    if (t.dataset.tab) return selectTab(t.dataset.tab);
    if (t.dataset.act === "clearSearch") {
      ev.preventDefault();
      view.query = "";
      $("dQuery").value = "";
      show();
      return;
    }
    act(t);
  });
  // Arrow keys move between the tabs, as in any tab list.
  box.querySelector("[role=tablist]").addEventListener("keydown", (ev) => {
    if (ev.key !== "ArrowRight" && ev.key !== "ArrowLeft") return;
    const tabs = Array.from(box.querySelectorAll("[role=tab]"));
    const i = tabs.indexOf(document.activeElement);
    const next = tabs[(i + (ev.key === "ArrowRight" ? 1 : tabs.length - 1)) % tabs.length];
    next.focus();
    selectTab(next.dataset.tab);
  });
  $("dSearch").addEventListener("submit", async (ev) => {
    ev.preventDefault();
    const q = $("dQuery").value.trim();
    say("dSearchMsg", "", $("dQuery"));
    if (!q) { view.query = ""; return show(); }
    try {
      await api("/api/bandeja/buscar", { Query: q });
      view.query = q;
      await show();
    } catch (e) {
      say("dSearchMsg", e.message, $("dQuery"));
    }
  });
  $("dApply").addEventListener("click", () => {
    const from = isoDate($("dFrom").value), to = isoDate($("dTo").value);
    if (from === null || to === null) return say("dFilterMsg", "Escribe las fechas como dd/mm/aaaa.");
    say("dFilterMsg", "");
    view.filter = { Account: $("dAcc").value, From: from, To: to, Matches: $("dMatches").checked };
    view.page = 0;
    view.query = "";
    show();
  });
  $("dClear").addEventListener("click", () => {
    $("dAcc").value = "";
    $("dFrom").value = $("dTo").value = "";
    $("dMatches").checked = false;
    view.filter = {};
    view.page = 0;
    say("dFilterMsg", "");
    show();
  });
  $("pfDay").value = today();
  $("pfMake").addEventListener("click", async () => {
    const day = isoDate($("pfDay").value);
    say("pfMsg", "");
    $("pfOut").innerHTML = "";
    if (!day) return say("pfMsg", "Escribe el día como dd/mm/aaaa.");
    try {
      const r = await api("/api/bandeja/constancia", { Account: $("pfAcc").value, Day: day });
      $("pfOut").innerHTML = '<p class="okMsg" role="status">Guardada en «' + esc(r.file) + '»</p><div class="proofWrap"><table><thead><tr>' +
        r.header.map((h) => '<th scope="col">' + esc(h) + "</th>").join("") + "</tr></thead><tbody>" +
        r.rows.map((row) => "<tr>" + row.map((c) => "<td>" + esc(c) + "</td>").join("") + "</tr>").join("") + "</tbody></table></div>";
    } catch (e) {
      say("pfMsg", e.message);
    }
  });

  refreshState(true);
  setInterval(() => refreshState(false), 5000);
})();
