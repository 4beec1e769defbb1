// The advertiser's page of a package: lists the aired spots, plays their proofs and checks the
// proofs and the signed certificate in the browser. No framework and no network: it must open
// from a plain folder (file://) as well as from any web server.
(function () {
  'use strict';

  var D = window.FIDENTES_DATOS;
  var $ = function (id) { return document.getElementById(id); };
  var ESCRITOS = ['OK', 'ya existía'];
  var TEXTO_INTEGRIDAD = { pendiente: 'Sin comprobar', correcto: 'Correcto', alterado: 'Alterado',
                           falta: 'Falta' };
  var cotejo = new Intl.Collator('es', { numeric: true, sensitivity: 'base' });

  if (!D || !Array.isArray(D.filas)) {
    var aviso = $('aviso-datos');
    aviso.textContent = 'No se pudieron leer los datos del paquete (datos.js).';
    aviso.hidden = false;
    $('comprobar').disabled = true;
    return;
  }

  // ---- Helpers ----

  function el(tag, clase, texto) {
    var e = document.createElement(tag);
    if (clase) e.className = clase;
    if (texto !== undefined && texto !== null) e.textContent = texto;
    return e;
  }

  function normalizar(s) {
    return String(s).normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
  }

  function fechaIso(iso) {
    var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(iso || '');
    return m ? m[3] + '/' + m[2] + '/' + m[1] : (iso || '');
  }

  // Each path segment encoded so that names with spaces, '#' or accents load from any server.
  function url(ruta) {
    return ruta.split('/').map(encodeURIComponent).join('/');
  }

  function minutos(s) {
    if (!isFinite(s) || s < 0) s = 0;
    var m = Math.floor(s / 60);
    var r = s - m * 60;
    return m + ':' + (r < 10 ? '0' : '') + r.toFixed(1);
  }

  function hex(buf) {
    var b = new Uint8Array(buf), r = '';
    for (var i = 0; i < b.length; i++) r += (b[i] < 16 ? '0' : '') + b[i].toString(16);
    return r;
  }

  function base64(buf) {
    var b = new Uint8Array(buf), s = '';
    for (var i = 0; i < b.length; i++) s += String.fromCharCode(b[i]);
    return btoa(s);
  }

  function bytesDeBase64(s) {
    try {
      var t = atob(s || ''), b = new Uint8Array(t.length);
      for (var i = 0; i < t.length; i++) b[i] = t.charCodeAt(i);
      return b;
    } catch (e) {
      return new Uint8Array(0);
    }
  }

  // ---- Header ----

  var huellaCalculada = el('span', 'huella-calculada');

  function resumen() {
    $('titulo-clave').textContent = D.clave || '';
    document.title = 'Fidentes: ' + (D.clave || '') + ' ' + fechaIso(D.desde) + ' al ' + fechaIso(D.hasta);
    var t = D.totales || {};
    var dl = $('resumen');
    var datos = [
      ['Clave', D.clave],
      ['Período', fechaIso(D.desde) + ' al ' + fechaIso(D.hasta)],
      ['Estaciones', (D.estaciones || []).join(', ')],
      ['Anuncios al aire', t.aire],
      ['Fidentes generados', t.escritos]
    ];
    if (D.comprobada) {
      datos.push(['Verificados por el audio', t.verificados]);
      datos.push(['No verificados', t.noVerificados]);
    }
    datos.push(['Constancia generada', D.generada]);
    datos.push(['Huella de la clave de firma', D.huella ? D.huella : 'La constancia no está firmada']);
    if (D.sello) datos.push(['Sello de tiempo', D.sello]);
    var f = document.createDocumentFragment();
    datos.forEach(function (d) {
      if (d[1] === undefined || d[1] === null) return;
      var grupo = el('div', 'dato');
      grupo.appendChild(el('dt', null, d[0]));
      var dd = el('dd', null, String(d[1]));
      if (d[0] === 'Huella de la clave de firma') {
        if (D.huella) dd.classList.add('huella');
        dd.appendChild(huellaCalculada);
      }
      grupo.appendChild(dd);
      f.appendChild(grupo);
    });
    var enlace = el('div', 'dato dato-enlaces');
    enlace.appendChild(el('dt', null, 'Constancia'));
    var dd = el('dd');
    [D.constancia, (D.constancia || '').replace(/\.csv$/, '.pdf')].forEach(function (n, i) {
      if (!n) return;
      var a = el('a', null, i ? 'PDF' : 'CSV');
      a.href = url(n);
      a.setAttribute('download', '');
      if (i) dd.appendChild(document.createTextNode(' · '));
      dd.appendChild(a);
    });
    enlace.appendChild(dd);
    f.appendChild(enlace);
    dl.appendChild(f);
  }

  // ---- Table ----

  var columnas = [
    { id: 'estacion', titulo: 'Estación' },
    { id: 'fecha', titulo: 'Fecha y hora', orden: function (d) { return d.orden || d.fecha; } },
    { id: 'descripcion', titulo: 'Descripción' },
    { id: 'titulo', titulo: 'Título' },
    { id: 'duracion', titulo: 'Duración (s)', numero: true },
    { id: 'resultado', titulo: 'Resultado' }
  ];
  if (D.comprobada) {
    columnas.push({ id: 'comprobacion', titulo: 'Comprobación' });
    columnas.push({ id: 'desfase', titulo: 'Desfase (s)', numero: true });
  }
  columnas.push({ id: 'integridad', titulo: 'Integridad',
                  orden: function (d, f) { return f.integridad ? TEXTO_INTEGRIDAD[f.integridad] : ''; } });

  var filas = D.filas.map(function (d, i) {
    return { d: d, i: i, tr: null, celdaIntegridad: null, integridad: d.archivo ? 'pendiente' : '',
             motivo: '', texto: '' };
  });
  var orden = { col: null, asc: true };
  var elegida = null;
  var actual = null;  // the row that holds tabindex=0 (roving focus)

  function problema(f) {
    return ESCRITOS.indexOf(f.d.resultado) < 0 ||
           (!!f.d.comprobacion && f.d.comprobacion !== 'Verificado') ||
           f.integridad === 'alterado' || f.integridad === 'falta';
  }

  function encabezados() {
    var tr = $('encabezados');
    columnas.forEach(function (c) {
      var th = el('th');
      th.scope = 'col';
      th.dataset.col = c.id;
      if (c.numero) th.className = 'numero';
      var b = el('button', 'ordenar', c.titulo);
      b.type = 'button';
      b.title = 'Ordenar por ' + c.titulo.toLowerCase();
      b.appendChild(el('span', 'flecha'));
      b.addEventListener('click', function () { ordenar(c); });
      th.appendChild(b);
      tr.appendChild(th);
      c.th = th;
    });
  }

  function filaTr(f) {
    var d = f.d;
    var tr = document.createElement('tr');
    tr.dataset.archivo = d.archivo || '';
    if (d.archivo) tr.dataset.integridad = 'pendiente';
    tr.tabIndex = -1;
    var textos = [];
    columnas.forEach(function (c) {
      var td = document.createElement('td');
      td.dataset.col = c.id;
      if (c.numero) td.className = 'numero';
      if (c.id === 'integridad') {
        td.textContent = d.archivo ? TEXTO_INTEGRIDAD.pendiente : '—';
        f.celdaIntegridad = td;
      } else {
        var v = d[c.id] === undefined || d[c.id] === null ? '' : String(d[c.id]);
        td.textContent = v;
        textos.push(v);
        if (c.id === 'resultado' && ESCRITOS.indexOf(v) < 0) td.classList.add('mal');
        if (c.id === 'comprobacion' && v && v !== 'Verificado') td.classList.add('mal');
      }
      tr.appendChild(td);
    });
    f.texto = normalizar(textos.join('\u0001'));
    f.tr = tr;
    tr._fila = f;
    return tr;
  }

  function tabla() {
    var frag = document.createDocumentFragment();
    for (var i = 0; i < filas.length; i++) frag.appendChild(filaTr(filas[i]));
    var tbody = $('filas');
    tbody.appendChild(frag);
    tbody.addEventListener('click', function (ev) {
      var tr = ev.target.closest('tr');
      if (tr && tr._fila) { enfocar(tr._fila, false); elegir(tr._fila); }
    });
    tbody.addEventListener('keydown', teclaEnFila);
  }

  function visibles() {
    var r = [];
    var trs = $('filas').children;
    for (var i = 0; i < trs.length; i++) if (!trs[i].hidden) r.push(trs[i]._fila);
    return r;
  }

  function enfocar(f, mover) {
    if (actual && actual !== f) actual.tr.tabIndex = -1;
    actual = f;
    if (f) {
      f.tr.tabIndex = 0;
      if (mover) f.tr.focus();
    }
  }

  function teclaEnFila(ev) {
    var tr = ev.target.closest('tr');
    if (!tr || !tr._fila || ev.target !== tr) return;
    var v, i;
    switch (ev.key) {
      case 'Enter':
      case ' ':
        ev.preventDefault();
        elegir(tr._fila);
        return;
      case 'ArrowDown':
      case 'ArrowUp':
      case 'Home':
      case 'End':
      case 'PageDown':
      case 'PageUp':
        ev.preventDefault();
        v = visibles();
        i = v.indexOf(tr._fila);
        if (ev.key === 'ArrowDown') i = Math.min(v.length - 1, i + 1);
        else if (ev.key === 'ArrowUp') i = Math.max(0, i - 1);
        else if (ev.key === 'PageDown') i = Math.min(v.length - 1, i + 10);
        else if (ev.key === 'PageUp') i = Math.max(0, i - 10);
        else if (ev.key === 'Home') i = 0;
        else i = v.length - 1;
        if (v[i]) enfocar(v[i], true);
    }
  }

  function ordenar(c) {
    if (orden.col === c) orden.asc = !orden.asc;
    else { orden.col = c; orden.asc = true; }
    var claves = filas.map(function (f) {
      var v = c.orden ? c.orden(f.d, f) : f.d[c.id];
      if (c.numero) {
        var n = parseFloat(v);
        return isNaN(n) ? null : n;
      }
      return v === undefined || v === null ? '' : String(v);
    });
    var idx = filas.map(function (f, i) { return i; });
    var signo = orden.asc ? 1 : -1;
    idx.sort(function (a, b) {
      var x = claves[a], y = claves[b], r;
      if (c.numero) {
        // Unknown values last in either direction.
        if (x === null || y === null) r = x === null ? (y === null ? 0 : 1) : -1;
        else r = signo * (x - y);
        if (x === null || y === null) return r || a - b;
      } else {
        r = signo * cotejo.compare(x, y);
      }
      return r || a - b;
    });
    var frag = document.createDocumentFragment();
    idx.forEach(function (i) { frag.appendChild(filas[i].tr); });
    $('filas').appendChild(frag);
    columnas.forEach(function (k) {
      if (k === c) k.th.setAttribute('aria-sort', orden.asc ? 'ascending' : 'descending');
      else k.th.removeAttribute('aria-sort');
      k.th.querySelector('.flecha').textContent = k === c ? (orden.asc ? ' ▲' : ' ▼') : '';
    });
    rovingVisible();
  }

  function filtrar() {
    var q = normalizar($('filtro').value.trim());
    var solo = $('solo-problemas').checked;
    var n = 0;
    for (var i = 0; i < filas.length; i++) {
      var f = filas[i];
      var ver = (!q || f.texto.indexOf(q) >= 0) && (!solo || problema(f));
      if (f.tr.hidden === ver) f.tr.hidden = !ver;
      if (ver) n++;
    }
    $('contador').textContent = n === filas.length ? filas.length + ' filas'
                                                   : 'Mostrando ' + n + ' de ' + filas.length + ' filas';
    $('sin-filas').hidden = n > 0;
    rovingVisible();
  }

  // Keeps one visible row reachable with Tab after sorting or filtering.
  function rovingVisible() {
    if (actual && !actual.tr.hidden) return;
    var v = $('filas').querySelector('tr:not([hidden])');
    enfocar(v ? v._fila : null, false);
  }

  // ---- Player ----

  var audio = $('reproductor');
  var lienzo = $('onda');
  var picos = new Uint8Array(0);
  var animando = false;

  function largo() {
    if (isFinite(audio.duration) && audio.duration > 0) return audio.duration;
    return elegida && elegida.d.largo > 0 ? elegida.d.largo : 0;
  }

  function largoDeOnda() {
    // The peaks span the proof as the certificate measured it.
    if (elegida && elegida.d.largo > 0) return elegida.d.largo;
    return largo();
  }

  function elegir(f) {
    if (elegida) elegida.tr.removeAttribute('aria-current');
    elegida = f;
    f.tr.setAttribute('aria-current', 'true');
    var d = f.d;
    var partes = [d.estacion, d.fecha, d.descripcion, d.titulo].filter(function (x) { return x; });
    $('reproductor-fila').textContent = partes.join(' · ');
    picos = bytesDeBase64(d.picos);
    var a = $('descargar');
    if (d.archivo) {
      audio.src = url(d.archivo);
      a.href = url(d.archivo);
      a.setAttribute('download', d.archivo.split('/').pop());
      a.hidden = false;
      var p = audio.play();
      if (p && p.catch) p.catch(function () { /* the user can press play */ });
    } else {
      audio.removeAttribute('src');
      audio.load();
      a.hidden = true;
      a.removeAttribute('href');
      $('reproductor-fila').textContent += ' — sin fidente: ' + d.resultado;
    }
    dibujar();
  }

  function colores() {
    var s = getComputedStyle(document.documentElement);
    return {
      fondo: s.getPropertyValue('--onda-fondo').trim() || '#f4f6f8',
      aireFondo: s.getPropertyValue('--onda-aire-fondo').trim() || '#dcebf7',
      aire: s.getPropertyValue('--onda-aire').trim() || '#1565c0',
      margen: s.getPropertyValue('--onda-margen').trim() || '#9aa3ab',
      cabezal: s.getPropertyValue('--onda-cabezal').trim() || '#d32f2f'
    };
  }
  var paleta = null;

  function dibujar() {
    var dpr = window.devicePixelRatio || 1;
    var w = Math.max(1, Math.round(lienzo.clientWidth * dpr));
    var h = Math.max(1, Math.round(lienzo.clientHeight * dpr));
    if (lienzo.width !== w || lienzo.height !== h) { lienzo.width = w; lienzo.height = h; }
    var g = lienzo.getContext('2d');
    if (!paleta) paleta = colores();
    g.fillStyle = paleta.fondo;
    g.fillRect(0, 0, w, h);
    var total = largoDeOnda();
    var ini = elegida ? elegida.d.inicio || 0 : 0;
    var fin = elegida ? elegida.d.fin || 0 : 0;
    var x0 = total > 0 ? ini / total * w : 0, x1 = total > 0 ? fin / total * w : 0;
    if (fin > ini) {
      g.fillStyle = paleta.aireFondo;
      g.fillRect(x0, 0, x1 - x0, h);
    }
    var n = picos.length, medio = h / 2;
    if (n) {
      for (var x = 0; x < w; x++) {
        var a = Math.floor(x * n / w), b = Math.max(a + 1, Math.floor((x + 1) * n / w)), p = 0;
        for (var k = a; k < b && k < n; k++) if (picos[k] > p) p = picos[k];
        var alto = Math.max(1, p / 255 * (h - 4));
        g.fillStyle = x >= x0 && x < x1 ? paleta.aire : paleta.margen;
        g.fillRect(x, medio - alto / 2, 1, alto);
      }
    } else {
      g.fillStyle = paleta.margen;
      g.fillRect(0, medio, w, Math.max(1, dpr));
    }
    if (elegida && elegida.d.archivo) {
      var dur = largo();
      var t = audio.currentTime || 0;
      var xc = dur > 0 ? Math.min(w - 1, t / dur * w) : 0;
      g.fillStyle = paleta.cabezal;
      g.fillRect(Math.round(xc) - Math.round(dpr), 0, Math.max(2, Math.round(2 * dpr)), h);
    }
    posicion();
  }

  function posicion() {
    var dur = largo();
    var t = audio.currentTime || 0;
    var texto = elegida && elegida.d.archivo ? minutos(t) + ' / ' + minutos(dur) : '';
    if (elegida && elegida.d.fin > elegida.d.inicio)
      texto += (texto ? ' · ' : '') + 'al aire de ' + minutos(elegida.d.inicio) + ' a ' + minutos(elegida.d.fin);
    $('posicion').textContent = texto;
    lienzo.setAttribute('aria-valuemax', String(Math.round(dur)));
    lienzo.setAttribute('aria-valuenow', String(Math.round(t)));
    lienzo.setAttribute('aria-valuetext', elegida && elegida.d.archivo ? minutos(t) + ' de ' + minutos(dur)
                                                                       : 'Sin fidente elegido');
  }

  function cuadro() {
    dibujar();
    if (!audio.paused && !audio.ended) requestAnimationFrame(cuadro);
    else animando = false;
  }

  function animar() {
    if (!animando) { animando = true; requestAnimationFrame(cuadro); }
  }

  function buscar(t) {
    var dur = largo();
    if (!elegida || !elegida.d.archivo || !(dur > 0)) return;
    audio.currentTime = Math.max(0, Math.min(dur, t));
    dibujar();
  }

  audio.addEventListener('play', animar);
  audio.addEventListener('seeked', dibujar);
  audio.addEventListener('loadedmetadata', dibujar);
  audio.addEventListener('pause', dibujar);
  audio.addEventListener('error', function () {
    if (elegida && elegida.d.archivo && audio.getAttribute('src'))
      $('reproductor-fila').textContent += ' — no se pudo cargar el fidente';
  });
  lienzo.addEventListener('click', function (ev) {
    var r = lienzo.getBoundingClientRect();
    if (r.width > 0) buscar((ev.clientX - r.left) / r.width * largo());
  });
  lienzo.addEventListener('keydown', function (ev) {
    var paso = ev.shiftKey ? 10 : 2;
    var t = audio.currentTime || 0;
    switch (ev.key) {
      case 'ArrowRight': case 'ArrowUp': buscar(t + paso); break;
      case 'ArrowLeft': case 'ArrowDown': buscar(t - paso); break;
      case 'Home': buscar(0); break;
      case 'End': buscar(largo()); break;
      case 'PageUp': case 'PageDown':
        // Jump to the aired stretch's start, or back to the proof's start.
        buscar(ev.key === 'PageDown' && elegida ? elegida.d.inicio : 0); break;
      case ' ': case 'Enter':
        if (audio.paused) audio.play().catch(function () {}); else audio.pause();
        break;
      default: return;
    }
    ev.preventDefault();
  });
  var espera = 0;
  window.addEventListener('resize', function () {
    cancelAnimationFrame(espera);
    espera = requestAnimationFrame(dibujar);
  });

  // ---- Integrity check ----

  function csvRegistros(texto) {
    // RFC 4180; stops at the first empty record (the trailer follows it).
    var r = [], fila = [], celda = '', i = 0, n = texto.length, comillas = false;
    if (texto.charCodeAt(0) === 0xfeff) i = 1;
    for (; i < n; i++) {
      var c = texto[i];
      if (comillas) {
        if (c === '"') {
          if (texto[i + 1] === '"') { celda += '"'; i++; } else comillas = false;
        } else celda += c;
      } else if (c === '"') comillas = true;
      else if (c === ',') { fila.push(celda); celda = ''; }
      else if (c === '\r' || c === '\n') {
        if (c === '\r' && texto[i + 1] === '\n') i++;
        fila.push(celda); celda = '';
        if (fila.length === 1 && fila[0] === '') return r;
        r.push(fila); fila = [];
      } else celda += c;
    }
    if (celda !== '' || fila.length) { fila.push(celda); r.push(fila); }
    return r;
  }

  // The certificate keeps a text a spreadsheet would take for a formula with a leading quote.
  function comoEnCsv(s) {
    s = s === undefined || s === null ? '' : String(s);
    return s && '=+-@\t\r'.indexOf(s[0]) >= 0 ? "'" + s : s;
  }

  function leerConstancia(bytes) {
    var texto = new TextDecoder('utf-8').decode(bytes);
    var regs = csvRegistros(texto);
    if (!regs.length) throw new Error('la constancia está vacía');
    var cab = regs[0], col = {};
    cab.forEach(function (nombre, i) { col[nombre] = i; });
    if (col['Archivo'] === undefined || col['SHA-256'] === undefined)
      throw new Error('la constancia no tiene las columnas «Archivo» y «SHA-256»');
    var valor = function (reg, nombre) {
      return col[nombre] === undefined ? undefined : (reg[col[nombre]] || '');
    };
    return regs.slice(1).map(function (reg) {
      return {
        archivo: valor(reg, 'Archivo'), sha256: (valor(reg, 'SHA-256') || '').toLowerCase(),
        estacion: valor(reg, 'Estación'), fecha: valor(reg, 'Fecha y hora'), clave: valor(reg, 'Clave'),
        descripcion: valor(reg, 'Descripción'), titulo: valor(reg, 'Título'),
        resultado: valor(reg, 'Resultado'), comprobacion: valor(reg, 'Comprobación')
      };
    });
  }

  // The texts the table shows must be the certificate's own.
  function mismosDatos(d, c) {
    var campos = ['estacion', 'fecha', 'clave', 'descripcion', 'titulo', 'resultado', 'comprobacion'];
    for (var i = 0; i < campos.length; i++) {
      var k = campos[i];
      if (c[k] === undefined) continue;
      if (comoEnCsv(d[k]) !== c[k] && String(d[k] === undefined ? '' : d[k]) !== c[k]) return false;
    }
    return (d.archivo || '') === c.archivo;
  }

  function derDePem(texto) {
    var m = /-----BEGIN PUBLIC KEY-----([\s\S]*?)-----END PUBLIC KEY-----/.exec(texto);
    if (!m) throw new Error('firma.pub no es una clave pública PEM');
    var b = bytesDeBase64(m[1].replace(/\s+/g, ''));
    if (!b.length) throw new Error('firma.pub no es una clave pública PEM');
    return b;
  }

  function marcar(f, estado, motivo) {
    f.integridad = estado;
    f.motivo = motivo || '';
    f.tr.dataset.integridad = estado;
    var td = f.celdaIntegridad;
    td.textContent = TEXTO_INTEGRIDAD[estado];
    td.className = 'integridad-' + estado;
    if (motivo) td.title = motivo; else td.removeAttribute('title');
  }

  // Over HTTP the page reads the package itself; from a chosen or dropped folder, the files given.
  function fuenteHttp() {
    return function (ruta) {
      return fetch(url(ruta), { cache: 'no-store' }).then(function (r) {
        return r.ok ? r.arrayBuffer() : null;
      }, function () { return null; });
    };
  }

  function fuenteArchivos(mapa) {
    return function (ruta) {
      var f = mapa.get(ruta);
      if (!f) return Promise.resolve(null);
      return f.arrayBuffer().catch(function () { return null; });
    };
  }

  var enCurso = false;

  function comprobarFirma(leer, csvBytes) {
    if (!D.firma) return Promise.resolve({ estado: 'sin-firma', texto: 'La constancia no está firmada.' });
    var no = function (causa) { return { estado: 'no-valida', texto: causa }; };
    return Promise.all([leer(D.firma), D.clavePublica ? leer(D.clavePublica) : Promise.resolve(null)])
      .then(function (r) {
        var sig = r[0], pub = r[1];
        if (!sig) return no('La firma no es válida: no se pudo leer el archivo de firma ' + D.firma + '.');
        if (!pub) return no('La firma no es válida: no se pudo leer la clave pública ' + (D.clavePublica || 'firma.pub') + '.');
        if (!csvBytes) return no('La firma no es válida: no se pudo leer la constancia ' + D.constancia + '.');
        if (sig.byteLength !== 64) return no('La firma no es válida: el archivo de firma no tiene 64 bytes.');
        var der;
        try { der = derDePem(new TextDecoder('utf-8').decode(pub)); } catch (e) { return no('La firma no es válida: ' + e.message + '.'); }
        return crypto.subtle.digest('SHA-256', der).then(function (h) {
          var huella = 'SHA256:' + base64(h).replace(/=+$/, '');
          var propia = D.huella && D.huella.replace(/=+$/, '') !== huella;
          huellaCalculada.textContent = propia ? ' ⚠ la clave del paquete tiene otra huella: ' + huella
                                               : ' ✓ comprobada en firma.pub';
          huellaCalculada.className = 'huella-calculada ' + (propia ? 'mal' : 'bien');
          return crypto.subtle.importKey('spki', der, { name: 'Ed25519' }, false, ['verify']).then(function (k) {
            return crypto.subtle.verify({ name: 'Ed25519' }, k, sig, csvBytes);
          }, function (e) {
            throw (e && e.name === 'NotSupportedError')
              ? new Error('La firma no se pudo comprobar: este navegador no admite firmas Ed25519.')
              : new Error('La firma no es válida: firma.pub no es una clave pública Ed25519.');
          }).then(function (ok) {
            if (!ok) return no('La firma no es válida: la constancia fue modificada o no es de esta clave.');
            if (propia) return no('La firma no es válida para este paquete: la huella de firma.pub (' + huella +
                                  ') no es la indicada (' + D.huella + ').');
            return { estado: 'valida', texto: 'Firma válida: la constancia está firmada con la clave ' + huella + '.' };
          });
        });
      }).catch(function (e) { return no(e && e.message ? e.message : 'La firma no es válida.'); });
  }

  function comprobar(leer) {
    if (enCurso) return;
    if (!window.crypto || !crypto.subtle) {
      // Browsers hide their hashing from pages served over plain http from another machine.
      $('integridad').textContent = 'Este navegador no permite comprobar los archivos desde esta dirección: ' +
        'abra index.html desde el disco, o sirva el paquete por https o desde esta misma computadora.';
      $('integridad').className = 'estado mal';
      return;
    }
    enCurso = true;
    var boton = $('comprobar');
    boton.disabled = true;
    var integridad = $('integridad'), firma = $('firma'), progreso = $('progreso'), lista = $('problemas');
    integridad.dataset.estado = 'pendiente';
    firma.dataset.estado = 'pendiente';
    integridad.className = firma.className = 'estado';
    integridad.textContent = 'Comprobando…';
    firma.textContent = '';
    lista.textContent = '';
    huellaCalculada.textContent = '';
    var conArchivo = filas.filter(function (f) { return f.d.archivo; });
    conArchivo.forEach(function (f) { marcar(f, 'pendiente'); });
    var problemas = [];
    var csvBytes = null, csvFilas = null;

    var hecho = 0, total = conArchivo.length;
    // Results reach the table in batches: each change to a 1,000-row table costs a whole layout,
    // and one per file would starve the reading of the files.
    var pendientes = [], programado = 0;
    var aplicar = function () {
      programado = 0;
      pendientes.forEach(function (p) { marcar(p[0], p[1], p[2]); });
      pendientes = [];
      progreso.textContent = 'Comprobando fidentes: ' + hecho + ' de ' + total;
    };
    var avance = function () { if (!programado) programado = setTimeout(aplicar, 250); };
    aplicar();

    leer(D.constancia).then(function (b) {
      csvBytes = b;
      if (!b) { problemas.push('No se pudo leer la constancia ' + D.constancia + '.'); return; }
      try { csvFilas = leerConstancia(b); } catch (e) { problemas.push('No se pudo leer la constancia: ' + e.message + '.'); }
    }).then(function () {
      var porArchivo = new Map(), sinArchivo = [], usadas = new Set();
      (csvFilas || []).forEach(function (c) {
        if (c.archivo) porArchivo.set(c.archivo, c); else sinArchivo.push(c);
      });
      // Rows without a proof are paired in order; rows with one, by their file.
      var distintas = 0, k = 0;
      filas.forEach(function (f) {
        var c = f.d.archivo ? porArchivo.get(f.d.archivo) : sinArchivo[k++];
        f.csv = c || null;
        if (c) usadas.add(c);
        if (csvFilas && (!c || !mismosDatos(f.d, c))) distintas++;
      });
      if (csvFilas) {
        var sobran = csvFilas.filter(function (c) { return !usadas.has(c); }).length;
        if (distintas) problemas.push(distintas + (distintas === 1 ? ' fila de la tabla no coincide' : ' filas de la tabla no coinciden') + ' con la constancia.');
        if (sobran) problemas.push(sobran + (sobran === 1 ? ' fila de la constancia no figura' : ' filas de la constancia no figuran') + ' en la tabla.');
      }

      var siguiente = 0, cuenta = { alterado: 0, falta: 0 };
      var trabajador = function () {
        if (siguiente >= conArchivo.length) return Promise.resolve();
        var f = conArchivo[siguiente++];
        return leer(f.d.archivo).then(function (buf) {
          if (!buf) return ['falta', 'No se encontró el archivo ' + f.d.archivo + '.'];
          return crypto.subtle.digest('SHA-256', buf).then(function (h) {
            if (!f.csv) return ['alterado', 'El fidente no figura en la constancia.'];
            if (!mismosDatos(f.d, f.csv)) return ['alterado', 'La fila no coincide con la constancia.'];
            return hex(h) === f.csv.sha256 ? ['correcto', '']
                                          : ['alterado', 'El SHA-256 del archivo no es el de la constancia.'];
          });
        }).catch(function (e) {
          return ['falta', 'No se pudo leer el archivo ' + f.d.archivo + '.'];
        }).then(function (r) {
          pendientes.push([f, r[0], r[1]]);
          if (r[0] !== 'correcto') cuenta[r[0]]++;
          hecho++;
          avance();
          return trabajador();
        });
      };
      var hilos = [];
      for (var i = 0; i < 4; i++) hilos.push(trabajador());
      return Promise.all([Promise.all(hilos), comprobarFirma(leer, csvBytes)]).then(function (r) {
        return [cuenta, r[1]];
      });
    }).then(function (r) {
      var cuenta = r[0], fir = r[1];
      clearTimeout(programado);
      aplicar();
      if (cuenta.alterado) problemas.unshift(cuenta.alterado + (cuenta.alterado === 1 ? ' fidente alterado' : ' fidentes alterados') + ': su contenido no es el de la constancia.');
      if (cuenta.falta) problemas.unshift(cuenta.falta + (cuenta.falta === 1 ? ' fidente falta' : ' fidentes faltan') + ' en el paquete.');
      var ok = !problemas.length;
      // An invalid signature's cause goes in the list of problems, once.
      firma.textContent = fir.estado === 'no-valida' ? 'La firma de la constancia no es válida.' : fir.texto;
      firma.className = 'estado ' + (fir.estado === 'valida' ? 'bien' : fir.estado === 'sin-firma' ? 'aviso' : 'mal');
      integridad.className = 'estado ' + (ok ? 'bien' : 'mal');
      if (ok && fir.estado === 'valida') integridad.textContent = 'Todo coincide con la constancia firmada: ' + total + ' de ' + total + ' fidentes correctos.';
      else if (ok && fir.estado === 'no-valida') integridad.textContent = 'Los ' + total + ' fidentes coinciden con la constancia, pero su firma no es válida.';
      else if (ok) integridad.textContent = 'Los ' + total + ' fidentes coinciden con la constancia.';
      else integridad.textContent = 'No todo coincide con la constancia.';
      var frag = document.createDocumentFragment();
      problemas.forEach(function (p) { frag.appendChild(el('li', null, p)); });
      if (fir.estado === 'no-valida') frag.appendChild(el('li', null, fir.texto));
      lista.appendChild(frag);
      progreso.textContent = 'Comprobados ' + hecho + ' de ' + total + ' fidentes.';
      firma.dataset.estado = fir.estado;
      integridad.dataset.estado = ok ? 'correcto' : 'alterado';
      window.FIDENTES_COMPROBADA = performance.now();
    }).catch(function (e) {
      integridad.textContent = 'No se pudo terminar la comprobación: ' + (e && e.message ? e.message : e);
      integridad.className = 'estado mal';
      integridad.dataset.estado = 'alterado';
      if (firma.dataset.estado === 'pendiente') firma.dataset.estado = 'no-valida';
    }).then(function () {
      enCurso = false;
      boton.disabled = false;
      if ($('solo-problemas').checked) filtrar();
    });
  }

  // ---- Choosing the folder when the page cannot read its own files (file://) ----

  var desdeDisco = location.protocol !== 'http:' && location.protocol !== 'https:';

  function sinPrimerComponente(ruta) {
    var i = ruta.indexOf('/');
    return i >= 0 ? ruta.slice(i + 1) : ruta;
  }

  function comprobarCarpeta(mapa) {
    if (!mapa.has(D.constancia)) {
      var integridad = $('integridad');
      integridad.textContent = 'La carpeta elegida no es la de este paquete: no contiene ' + D.constancia + '.';
      integridad.className = 'estado mal';
      return;
    }
    comprobar(fuenteArchivos(mapa));
  }

  $('carpeta').addEventListener('change', function () {
    var mapa = new Map();
    Array.prototype.forEach.call(this.files || [], function (f) {
      mapa.set(sinPrimerComponente(f.webkitRelativePath || f.name), f);
    });
    if (mapa.size) comprobarCarpeta(mapa);
  });

  function leerEntradas(entrada, ruta, mapa) {
    if (entrada.isFile) {
      return new Promise(function (ok) {
        entrada.file(function (f) { mapa.set(ruta, f); ok(); }, function () { ok(); });
      });
    }
    if (!entrada.isDirectory) return Promise.resolve();
    var lector = entrada.createReader();
    return new Promise(function (ok) {
      var todas = [];
      // readEntries hands out a directory in batches until it returns none.
      var tanda = function () {
        lector.readEntries(function (es) {
          if (!es.length) { ok(todas); return; }
          todas = todas.concat(es);
          tanda();
        }, function () { ok(todas); });
      };
      tanda();
    }).then(function (es) {
      return Promise.all(es.map(function (e) {
        return leerEntradas(e, (ruta ? ruta + '/' : '') + e.name, mapa);
      }));
    });
  }

  document.addEventListener('dragover', function (ev) {
    if (ev.dataTransfer && Array.prototype.indexOf.call(ev.dataTransfer.types, 'Files') >= 0) {
      ev.preventDefault();
      document.body.classList.add('soltando');
    }
  });
  document.addEventListener('dragleave', function (ev) {
    if (!ev.relatedTarget) document.body.classList.remove('soltando');
  });
  document.addEventListener('drop', function (ev) {
    document.body.classList.remove('soltando');
    if (!ev.dataTransfer) return;
    ev.preventDefault();
    var entradas = Array.prototype.map.call(ev.dataTransfer.items || [], function (it) {
      return it.webkitGetAsEntry ? it.webkitGetAsEntry() : null;
    }).filter(function (e) { return e; });
    if (!entradas.length) return;
    var mapa = new Map();
    // A single folder dropped is the package's own; several items are its contents.
    var una = entradas.length === 1 && entradas[0].isDirectory;
    Promise.all(entradas.map(function (e) {
      return leerEntradas(e, una ? '' : e.name, mapa);
    })).then(function () { comprobarCarpeta(mapa); });
  });

  $('comprobar').addEventListener('click', function () {
    if (desdeDisco) $('carpeta').click();
    else comprobar(fuenteHttp());
  });

  // ---- Start ----

  resumen();
  if (desdeDisco) {
    $('elegir-carpeta').hidden = false;
    $('comprobar').title = 'Desde el disco el navegador necesita que elija la carpeta del paquete';
  }
  encabezados();
  tabla();
  $('filtro').addEventListener('input', filtrar);
  $('solo-problemas').addEventListener('change', filtrar);
  filtrar();
  dibujar();
  // Ready when the rows are laid out and the filter answers: the next task after the first frame.
  requestAnimationFrame(function () {
    setTimeout(function () { window.FIDENTES_LISTA = performance.now(); }, 0);
  });
})();
