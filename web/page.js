// The player page: starts the player (korvelin.js, the module), gives it the
// file to play, draws the pictures it hands over, and turns the page's keys,
// clicks and buttons into what a PC keyboard and the player expect.
'use strict';

(function() {
const $ = (id) => document.getElementById(id);
const screen = $('screen');
const stage = $('stage');
const consoleOut = $('console');
const diagnostics = $('diagnostics');
const notice = $('notice');
const nowPlaying = $('now-playing');
const pauseButton = $('pause');
const againButton = $('again');
const saveButton = $('save');
const fullscreenButton = $('fullscreen');
const picker = $('file');
const context = screen.getContext('2d', {alpha: false});

// Larger files are refused before they are read: the whole file is held in
// the module's file system for the run, beside the page's own copy.
const maxFileBytes = 512 * 1024 * 1024;
const params = new URLSearchParams(location.search);
const embedded = params.has('embed');
if (embedded) document.body.classList.add('embedded');

// What the tests and the benchmark read; the page itself only writes it.
const stats = {
    ready: false,  // the module is loaded
    runs: 0,       // runs started
    running: false,
    lastStatus: null,    // exit status of the last run that ended
    pictures: 0,         // pictures the player handed over (each one changed)
    drawn: 0,            // pictures drawn; the others came too fast and were dropped
    firstDrawnAt: null,  // performance.now() when the first picture was drawn
};
window.korvelinPage = stats;

function showNotice(html) {
    notice.innerHTML = html;
    notice.hidden = false;
}

function clearNotice() {
    notice.hidden = true;
    notice.textContent = '';
}

function escapeHtml(s) {
    return String(s).replace(
        /[&<>"']/g, (c) => ({'&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', '\'': '&#39;'})[c]);
}

function megabytes(bytes) { return (bytes / (1024 * 1024)).toFixed(0) + ' MiB'; }

// A page opened from the disk cannot load the module (browsers refuse
// file:// fetches), so it says how to serve it instead of staying blank.
if (location.protocol === 'file:') {
    showNotice(
        'This page must be served by a web server, not opened as a file. ' +
        'In the source folder run <code>make web-serve</code>, or in this folder ' +
        '<code>python3 -m http.server --bind 127.0.0.1 8000</code>, and open ' +
        '<code>http://127.0.0.1:8000/</code>.');
    fullscreenButton.disabled = true;
    picker.disabled = true;
    return;
}

// --- The picture ------------------------------------------------------------

// The largest whole multiple of the picture's size, in device pixels, that
// fits the stage, shown at 4:3 and centred on black. Below 1x it stays 1x.
function layout() {
    const ratio = window.devicePixelRatio || 1;
    const box = stage.getBoundingClientRect();
    const width = screen.width;
    const height = Math.round((screen.width * 3) / 4);  // 4:3 whatever the mode's grid
    const scale = Math.max(1, Math.floor(Math.min((box.width * ratio) / width, (box.height * ratio) / height)));
    screen.style.width = (width * scale) / ratio + 'px';
    screen.style.height = (height * scale) / ratio + 'px';
}

let pending = null;  // the newest picture not drawn yet: {pointer, width, height}
let frameRequest = 0;
let module = null;

function draw() {
    frameRequest = 0;
    const p = pending;
    pending = null;
    if (!p || !module) return;
    if (screen.width !== p.width || screen.height !== p.height) {
        screen.width = p.width;
        screen.height = p.height;
        layout();
    }
    const bytes = new Uint8ClampedArray(module.HEAPU8.buffer, p.pointer, p.width * p.height * 4);
    context.putImageData(new ImageData(bytes, p.width, p.height), 0, 0);
    stats.drawn += 1;
    if (stats.firstDrawnAt === null) stats.firstDrawnAt = performance.now();
    saveButton.disabled = false;
}

// What the module calls (host/web.cpp).
const hostSide = {
    output(text) { consoleOut.textContent += text; },
    // The picture lies in the module's memory until the next one replaces it:
    // only the newest is drawn, at the next animation frame.
    picture(pointer, width, height) {
        stats.pictures += 1;
        pending = {pointer, width, height};
        if (!frameRequest) frameRequest = requestAnimationFrame(draw);
    },
    mode() {},
};

// --- Runs -------------------------------------------------------------------

let run = null;  // the promise of the run in progress
let paused = false;
let current = null;  // what plays or played last: {name, bytes} (bytes null: not found)
let request = 0;     // the newest request to play; older ones give way

function setPaused(on) {
    paused = on && run !== null;
    pauseButton.setAttribute('aria-pressed', paused ? 'true' : 'false');
    pauseButton.textContent = paused ? 'Resume' : 'Pause';
    applyHold();
}

function applyHold() {
    if (module) module._korvelin_web_hold(paused ? 1 : 0, document.hidden ? 1 : 0);
}

// A name for the module's file system: the file's own name, reduced to
// characters that are safe in a path.
function storedName(name) {
    const base = String(name).split(/[\\/]/).pop() || 'animation';
    const safe = base.replace(/[^A-Za-z0-9._-]/g, '_').replace(/^\.+/, '_').slice(0, 100);
    return safe || 'animation';
}

async function endRun() {
    if (!run) return;
    setPaused(false);
    module._korvelin_web_stop();
    try {
        await run;
    } catch (e) {
        // reported where the run was started
    }
}

async function play(name, bytes) {
    const mine = ++request;
    await endRun();
    if (mine !== request || run) return;  // a newer choice came meanwhile
    current = {name, bytes};
    consoleOut.textContent = '';
    diagnostics.textContent = '';
    const path = storedName(name);
    const fs = module.FS;
    for (const old of fs.readdir('/play')) {
        if (old !== '.' && old !== '..') fs.unlink('/play/' + old);
    }
    if (bytes) fs.writeFile(path, bytes);
    nowPlaying.textContent = name;
    document.title = name + ' - KORVELIN';
    stats.runs += 1;
    stats.running = true;
    pauseButton.disabled = false;
    againButton.disabled = true;
    run = Promise.resolve(module.ccall('korvelin_web_run', 'number', ['string'], [path], {async: true}));
    try {
        stats.lastStatus = await run;
    } catch (e) {
        stats.lastStatus = null;
        showNotice('The player stopped unexpectedly: ' + escapeHtml(e && e.message ? e.message : e));
    } finally {
        run = null;
        stats.running = false;
        setPaused(false);
        pauseButton.disabled = true;
        againButton.disabled = false;
    }
}

function tooLarge(name, bytes) {
    showNotice(
        escapeHtml(name) + ' is ' + megabytes(bytes) + ', too large to load in this page (at most ' +
        megabytes(maxFileBytes) + '). Nothing was played.');
}

async function playChosenFile(file) {
    clearNotice();
    if (file.size > maxFileBytes) {
        tooLarge(file.name, file.size);
        return;
    }
    let bytes;
    try {
        bytes = new Uint8Array(await file.arrayBuffer());
    } catch (e) {
        showNotice(escapeHtml(file.name) + ' could not be read: it may be too large to load in this page.');
        return;
    }
    await play(file.name, bytes);
}

// index.html?file=PATH: a path relative to this page, on this page's own
// server only.
async function playFromServer(path) {
    clearNotice();
    let url;
    try {
        url = new URL(path, location.href);
    } catch (e) {
        url = null;
    }
    if (!url || url.origin !== location.origin) {
        showNotice('Only files from this page\'s own server can be played: ' + escapeHtml(path) + ' is not.');
        return;
    }
    const name = decodeURIComponent(url.pathname.split('/').pop() || 'animation');
    let bytes = null;
    try {
        const response = await fetch(url.href, {credentials: 'same-origin'});
        if (!response.ok) {
            showNotice(
                escapeHtml(path) + ' could not be fetched: ' + response.status + ' ' + escapeHtml(response.statusText) +
                '.');
        } else {
            const length = Number(response.headers.get('Content-Length'));
            if (length > maxFileBytes) {
                tooLarge(name, length);
                return;
            }
            const buffer = await response.arrayBuffer();
            if (buffer.byteLength > maxFileBytes) {
                tooLarge(name, buffer.byteLength);
                return;
            }
            bytes = new Uint8Array(buffer);
        }
    } catch (e) {
        showNotice(escapeHtml(path) + ' could not be loaded: ' + escapeHtml(e && e.message ? e.message : e) + '.');
    }
    // A file that is not there plays as a missing file does natively: the
    // player says it cannot open it.
    await play(name, bytes);
}

// --- Keys, clicks and buttons -----------------------------------------------

const keyFlags = (e) => (e.shiftKey ? 1 : 0) | (e.getModifierState && e.getModifierState('CapsLock') ? 8 : 0) |
    (e.getModifierState && e.getModifierState('NumLock') ? 16 : 0);
const askOnly = 32;  // korvelin_web_key: is it a keystroke? deliver nothing

// Straight into the module, never through ccall while a run sleeps (ccall
// would take over the run's promise).
function key(code, flags) {
    const name = module._korvelin_web_key_name();
    module.stringToUTF8(code, name, module._korvelin_web_key_name_size());
    return module._korvelin_web_key(flags) !== 0;
}

document.addEventListener('keydown', (e) => {
    if (!run || !module) return;
    // The browser's own: shortcuts with Ctrl, Alt or Meta, reload, full
    // screen and the developer tools.
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    if (e.code === 'F5' || e.code === 'F11' || e.code === 'F12') return;
    if (e.code === 'Pause') {
        e.preventDefault();
        setPaused(!paused);
        return;
    }
    if (paused) {
        // The key that resumes is not given to the program.
        if (key(e.code, keyFlags(e) | askOnly)) {
            e.preventDefault();
            setPaused(false);
        }
        return;
    }
    if (key(e.code, keyFlags(e))) e.preventDefault();
});

screen.addEventListener('click', () => {
    if (!run) return;
    if (paused)
        setPaused(false);
    else
        module._korvelin_web_stop();
});

pauseButton.addEventListener('click', () => setPaused(!paused));
againButton.addEventListener('click', () => {
    if (!current) return;
    clearNotice();
    play(current.name, current.bytes);
});

saveButton.addEventListener('click', () => {
    screen.toBlob((blob) => {
        if (!blob) return;
        const link = document.createElement('a');
        const base = current ? current.name.replace(/\.[^.]*$/, '') : 'korvelin';
        link.download = base + '.png';
        link.href = URL.createObjectURL(blob);
        document.body.appendChild(link);
        link.click();
        link.remove();
        setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    }, 'image/png');
});

fullscreenButton.addEventListener('click', () => {
    if (document.fullscreenElement)
        document.exitFullscreen();
    else if (stage.requestFullscreen)
        stage.requestFullscreen().catch(() => {});
});
document.addEventListener('fullscreenchange', layout);
window.addEventListener('resize', layout);

picker.addEventListener('change', () => {
    const file = picker.files && picker.files[0];
    if (file && module) playChosenFile(file);
    picker.value = '';
});

// Dropping a file anywhere on the page plays it.
document.addEventListener('dragover', (e) => {
    if (!e.dataTransfer || !Array.from(e.dataTransfer.types).includes('Files')) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'copy';
    stage.classList.add('dragging');
});
document.addEventListener('dragleave', (e) => {
    if (e.target === document.documentElement || e.target === stage) stage.classList.remove('dragging');
});
document.addEventListener('drop', (e) => {
    stage.classList.remove('dragging');
    const file = e.dataTransfer && e.dataTransfer.files && e.dataTransfer.files[0];
    if (!file) return;
    e.preventDefault();
    if (module) playChosenFile(file);
});

// A hidden tab holds the clock: browsers throttle its timers, and no one
// sees it anyway. Showing it again runs on where it stood.
document.addEventListener('visibilitychange', applyHold);

// --- Start ------------------------------------------------------------------

layout();
KorvelinModule({
    korvelinPage: hostSide,
    // The program prints through the host; anything else on standard output
    // goes to the console too, and standard error to the diagnostics.
    print: (line) => hostSide.output(line + '\n'),
    printErr: (line) => {
        diagnostics.textContent += line + '\n';
    },
})
    .then(
        (m) => {
            module = m;
            // Files to play lie in /play, the working folder, and the player
            // gets their bare names, as `korvelin FILE` run beside the file
            // would: its messages name the file as the user knows it.
            module.FS.mkdir('/play');
            module.FS.chdir('/play');
            stats.ready = true;
            applyHold();
            const asked = params.get('file');
            if (asked !== null && asked !== '')
                playFromServer(asked);
            else
                playFromServer('demo.flc');
        },
        (e) => {
            showNotice('The player could not be loaded: ' + escapeHtml(e && e.message ? e.message : e));
        });
})();
