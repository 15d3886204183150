// The player page in Debian's Chromium, headless: node web.mjs CASE runs one
// case. The page is served from 127.0.0.1 on a free port for the length of
// the case; pictures are compared with the frames korvelin-export --screen
// records for the same file, text with what the native player prints.
//
// Environment: KORVELIN_WEB_DIR (the page), KORVELIN_CORPUS_DIR,
// KORVELIN_NATIVE (the korvelin program), KORVELIN_EXPORT, KORVELIN_BENCHGEN.
import {execFileSync, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {PNG} from 'pngjs';

import {launchChromium, serveFolders} from './browser.mjs';

const env = (name) => {
    const v = process.env[name];
    if (!v) throw new Error(`${name} is not set`);
    return v;
};

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'korvelin-web-'));
const cleanups = [() => fs.rmSync(work, {recursive: true, force: true})];
const serve = (mounts) => serveFolders(mounts, cleanups);
const launch = () => launchChromium(work, cleanups);

// Every message the page logs as an error, and every uncaught exception, in
// any frame: there must be none.
const consoleErrors = [];

async function openPage(browser, url, viewport = {
    width: 1024,
    height: 900
}) {
    const page = await browser.newPage();
    await page.setViewport(viewport);
    page.on('console', (m) => {
        if (m.type() === 'error') consoleErrors.push(`console: ${m.text()} (${m.location().url || ''})`);
    });
    page.on('pageerror', (e) => consoleErrors.push(`uncaught: ${e.message}`));
    page.on('requestfailed', (r) => {
        if (!r.url().startsWith('data:')) consoleErrors.push(`request failed: ${r.url()} ${r.failure()?.errorText}`);
    });
    await page.goto(url, {waitUntil: 'load'});
    return page;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls fn in the page until it gives a truthy value; this only guards
// against hanging, it is not a speed test.
async function until(page, what, fn, arg, timeoutMs = 60000) {
    const start = Date.now();
    for (;;) {
        const v = await page.evaluate(fn, arg);
        if (v) return v;
        if (Date.now() - start > timeoutMs) throw new Error(`timed out waiting for ${what}`);
        await sleep(50);
    }
}

const stats = (page) => page.evaluate(() => ({...window.korvelinPage}));
const text = (page, id) => page.evaluate((i) => document.getElementById(i).textContent, id);

// The canvas's pictures, one per animation frame for ms, consecutive equal
// ones merged, until `enough` different ones are seen. Each is RGB, base64.
function samplePictures(page, ms, enough) {
    return page.evaluate(
        (ms, enough) => new Promise((resolve) => {
            const canvas = document.getElementById('screen');
            const ctx = canvas.getContext('2d');
            const seen = [];
            let last = null;
            const distinct = new Set();
            const end = performance.now() + ms;
            function sample() {
                const {width, height} = canvas;
                const rgba = ctx.getImageData(0, 0, width, height).data;
                const rgb = new Uint8Array(width * height * 3);
                for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) {
                    rgb[j] = rgba[i];
                    rgb[j + 1] = rgba[i + 1];
                    rgb[j + 2] = rgba[i + 2];
                }
                let s = '';
                for (let i = 0; i < rgb.length; i += 0x8000)
                    s += String.fromCharCode.apply(null, rgb.subarray(i, i + 0x8000));
                const b64 = btoa(s);
                if (b64 !== last) {
                    seen.push({width, height, rgb: b64});
                    distinct.add(b64);
                    last = b64;
                }
                if (performance.now() < end && distinct.size < enough)
                    requestAnimationFrame(sample);
                else
                    resolve(seen);
            }
            requestAnimationFrame(sample);
        }),
        ms, enough);
}

// --- Native references ------------------------------------------------------

// What `echo | korvelin FILE` prints headless (no display, output a pipe),
// run beside the file as the page runs it: standard output and standard
// error.
function nativeRun(file) {
    const e = {...process.env};
    delete e.DISPLAY;
    delete e.WAYLAND_DISPLAY;
    const r = spawnSync(env('KORVELIN_NATIVE'), [path.basename(file)], {
        cwd: path.dirname(file),
        input: '\n',
        env: e,
        encoding: 'latin1',
    });
    if (r.error) throw r.error;
    return {stdout: r.stdout, stderr: r.stderr};
}

const nativeOutput = (file) => nativeRun(file).stdout;

// The same with the process's address space cut to 1 GiB, as a machine with
// less memory than the file asks for would have it.
function nativeOutputWithLittleMemory(file) {
    const e = {...process.env};
    delete e.DISPLAY;
    delete e.WAYLAND_DISPLAY;
    try {
        return execFileSync('bash', ['-c', 'ulimit -v 1048576 && exec "$0" "$1"', env('KORVELIN_NATIVE'), file], {
            input: '\n',
            env: e,
            encoding: 'latin1',
        });
    } catch (err) {
        if (err.stdout !== undefined) return err.stdout;
        throw err;
    }
}

// The frames korvelin-export --screen records, as RGB.
function screenFrames(file) {
    const dir = fs.mkdtempSync(path.join(work, 'screen-'));
    execFileSync(env('KORVELIN_EXPORT'), ['--screen', file, path.join(dir, '%04d.png')], {stdio: 'pipe'});
    return fs.readdirSync(dir).filter((n) => n.endsWith('.png')).sort().map((n) => {
        const png = PNG.sync.read(fs.readFileSync(path.join(dir, n)));
        const rgb = Buffer.alloc(png.width * png.height * 3);
        for (let i = 0, j = 0; i < png.data.length; i += 4, j += 3) {
            rgb[j] = png.data[i];
            rgb[j + 1] = png.data[i + 1];
            rgb[j + 2] = png.data[i + 2];
        }
        return {width: png.width, height: png.height, rgb, name: n};
    });
}

// Every sampled picture must be one of the recorded frames, and the samples
// must follow the recording's order: each one a few frames on from the last
// (the animation loops, so counting wraps; a frame the page had no chance to
// draw is dropped, so a step may skip a few).
function checkPictures(samples, frames, minimum) {
    const index = new Map();
    frames.forEach((f, i) => {
        const key = f.rgb.toString('base64');
        if (!index.has(key)) index.set(key, []);
        index.get(key).push(i);
    });
    const n = frames.length;
    const positions = samples.map((s, k) => {
        if (s.width !== 320 || s.height !== 240) throw new Error(`picture ${k} is ${s.width}x${s.height}, not 320x240`);
        const found = index.get(s.rgb);
        if (!found) {
            const rgb = Buffer.from(s.rgb, 'base64');
            let best = Infinity;
            for (const f of frames) {
                let diff = 0;
                for (let i = 0; i < rgb.length; ++i)
                    if (rgb[i] !== f.rgb[i]) ++diff;
                best = Math.min(best, diff);
            }
            throw new Error(`picture ${k} of ${samples.length} is none of the ${
                n} recorded frames (closest differs in ${best} bytes)`);
        }
        return found;
    });
    const maxStep = 8;
    const follows = (start) => {
        let at = start;
        for (let k = 1; k < positions.length; ++k) {
            let step = Infinity;
            for (const p of positions[k]) {
                const d = (p - at + n) % n;
                if (d >= 1 && d < step) step = d;
            }
            if (step > maxStep)
                return `picture ${k} (frame ${positions[k].map((p) => p + 1).join('/')}) does not follow frame ${
                    at + 1}`;
            at = (at + step) % n;
        }
        return null;
    };
    let why = null;
    for (const start of positions[0]) {
        why = follows(start);
        if (why === null) break;
    }
    if (why !== null) throw new Error(`pictures out of the recorded order: ${why}`);
    const distinct = new Set(samples.map((s) => s.rgb)).size;
    if (distinct < minimum) throw new Error(`only ${distinct} different pictures seen, expected at least ${minimum}`);
    return distinct;
}

function expectEqual(got, want, what) {
    if (got !== want) {
        throw new Error(`${what} differs:\n--- got\n${JSON.stringify(got)}\n--- expected\n${JSON.stringify(want)}`);
    }
}

function expect(cond, what) {
    if (!cond) throw new Error(what);
}

// --- Set-up shared by the cases ---------------------------------------------

const webDir = env('KORVELIN_WEB_DIR');
const files = fs.mkdtempSync(path.join(work, 'files-'));

function corpusFile(name) {
    const src = path.join(env('KORVELIN_CORPUS_DIR'), 'files', name);
    if (!fs.existsSync(src)) {
        console.log(`skipped: the corpus file ${src} is missing`);
        if (process.env.CI === 'true') throw new Error('the corpus is required in CI');
        process.exit(77);
    }
    fs.copyFileSync(src, path.join(files, name));
    return path.join(files, name);
}

function largeFile() {
    const out = path.join(files, 'bench_640x480.flc');
    execFileSync(env('KORVELIN_BENCHGEN'), [out], {stdio: 'pipe'});
    return out;
}

async function startPage(query = '', viewport) {
    const origin = await serve([
        ['/files/', files],
        ['/', webDir],
    ]);
    const browser = await launch();
    const page = await openPage(browser, `${origin}/index.html${query}`, viewport);
    return {origin, browser, page};
}

// Plays file on the page: pictures as recorded by the exporter, then a key
// ends the run and the console holds what the native player prints.
async function matchesNative(file, minimum) {
    const frames = screenFrames(file);
    const want = nativeRun(file);
    const {page} = await startPage(`?file=files/${encodeURIComponent(path.basename(file))}`);
    await until(page, 'the first picture', () => window.korvelinPage.drawn > 0);
    const samples = await samplePictures(page, 30000, Math.min(minimum + 3, frames.length));
    const seen = checkPictures(samples, frames, minimum);
    await page.keyboard.press('KeyX');
    await until(page, 'the end of the run', () => window.korvelinPage.lastStatus !== null);
    expectEqual(await text(page, 'console'), want.stdout, '#console');
    expectEqual(await text(page, 'diagnostics'), want.stderr, '#diagnostics');
    return `${seen} different pictures, all recorded frames in order; console as native`;
}

// The picture's size on screen: CSS pixels times the device pixel ratio.
async function pictureGeometry(page) {
    return page.evaluate(() => {
        const c = document.getElementById('screen').getBoundingClientRect();
        const s = document.getElementById('stage').getBoundingClientRect();
        return {
            ratio: window.devicePixelRatio,
            w: c.width * window.devicePixelRatio,
            h: c.height * window.devicePixelRatio,
            stageW: s.width * window.devicePixelRatio,
            stageH: s.height * window.devicePixelRatio,
            inside: c.left >= s.left - 0.5 && c.top >= s.top - 0.5 && c.right <= s.right + 0.5 &&
                c.bottom <= s.bottom + 0.5,
            smoothing: getComputedStyle(document.getElementById('screen')).imageRendering,
        };
    });
}

function checkGeometry(g, what) {
    const k = Math.round(g.w / 320);
    expect(
        Math.abs(g.w - 320 * k) < 0.01 && Math.abs(g.h - 240 * k) < 0.01,
        `${what}: picture ${g.w}x${g.h} device pixels is not a whole multiple of 320x240`);
    const best = Math.max(1, Math.floor(Math.min(g.stageW / 320, g.stageH / 240)));
    expectEqual(k, best, `${what}: scale in a stage of ${g.stageW}x${g.stageH}`);
    if (best > 1) expect(g.inside, `${what}: the picture leaves the stage`);
    expectEqual(g.smoothing, 'pixelated', `${what}: image-rendering`);
}

async function canvasHash(page) {
    return page.evaluate(() => {
        const c = document.getElementById('screen');
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let h = 2166136261;
        for (let i = 0; i < d.length; i += 1) h = Math.imul(h ^ d[i], 16777619);
        return h >>> 0;
    });
}

// --- The cases ------------------------------------------------------------------

const cases = {
    async DemoPlaysOnLoad() {
        const {page} = await startPage();
        await until(page, 'the demo\'s first picture', () => window.korvelinPage.drawn > 0);
        const first = await canvasHash(page);
        const start = Date.now();
        while ((await canvasHash(page)) === first) {
            if (Date.now() - start > 60000) throw new Error('the canvas never changed');
            await sleep(50);
        }
        const s = await stats(page);
        expect(s.running, 'the demo is no longer playing');
        expect((await text(page, 'console')).startsWith('KORVELIN.EXE'), 'the banner is not on the console');
        return `the demo plays: ${s.drawn} pictures drawn`;
    },

    MatchesNative_CycleFli: () => matchesNative(corpusFile('cycle_320x200.fli'), 5),
    MatchesNative_DeltaFlc: () => matchesNative(corpusFile('2422.flc'), 5),
    MatchesNative_Large640x480: () => matchesNative(largeFile(), 5),

    async GarbageFileShowsNativeError() {
        const garbage = path.join(files, 'garbage.flc');
        fs.writeFileSync(garbage, Buffer.from('This is not an animation, only some text.\n'.repeat(20)));
        const {page} = await startPage(`?file=files/garbage.flc`);
        await until(page, 'the run\'s end', () => window.korvelinPage.lastStatus !== null);
        const want = nativeRun(garbage);
        expectEqual(await text(page, 'console'), want.stdout, '#console');
        expectEqual(await text(page, 'diagnostics'), want.stderr, '#diagnostics: standard error as native');
        expectEqual((await stats(page)).lastStatus, 1, 'exit status');
        // The page stays usable: the demo plays after it.
        const picker = await page.$('#file');
        await picker.uploadFile(path.join(webDir, 'demo.flc'));
        await until(page, 'the demo\'s pictures', () => window.korvelinPage.drawn > 0 && window.korvelinPage.running);
        return 'native error text; the page plays the next file';
    },

    async DisplayBufferTooLargeShowsNativeError() {
        // A header of 65535x65535 pixels and one empty frame: its display buffer
        // is 4 GiB, more than the page's memory can ever hold.
        const file = path.join(files, 'huge_frame.flc');
        const header = Buffer.alloc(128);
        header.writeUInt32LE(128 + 16, 0);
        header.writeUInt16LE(0xaf12, 4);
        header.writeUInt16LE(1, 6);
        header.writeUInt16LE(65535, 8);
        header.writeUInt16LE(65535, 10);
        header.writeUInt16LE(8, 12);
        header.writeUInt32LE(40, 16);
        header.writeUInt32LE(128, 80);
        const frame = Buffer.alloc(16);
        frame.writeUInt32LE(16, 0);
        frame.writeUInt16LE(0xf1fa, 4);
        fs.writeFileSync(file, Buffer.concat([header, frame]));
        const want = nativeOutputWithLittleMemory(file);
        expect(want.endsWith('Error allocating memory for display buffer.\n'), `native output: ${want}`);
        const {page} = await startPage(`?file=files/huge_frame.flc`);
        await until(page, 'the run\'s end', () => window.korvelinPage.lastStatus !== null);
        expectEqual(await text(page, 'console'), want, '#console');
        expectEqual((await stats(page)).lastStatus, 1, 'exit status');
        return 'the player\'s own message for a buffer it cannot allocate';
    },

    async PickedFileEndsTheRunThenPlays() {
        const fli = corpusFile('cycle_320x200.fli');
        const {page} = await startPage();
        await until(page, 'the demo\'s first picture', () => window.korvelinPage.drawn > 0);
        // The console is cleared when the next run starts, so the demo's report
        // is caught as it is printed.
        await page.evaluate(() => {
            window.reports = [];
            const out = document.getElementById('console');
            new MutationObserver(() => {
                if (out.textContent.includes('Flic statistics')) window.reports.push(out.textContent);
            }).observe(out, {childList: true, characterData: true, subtree: true});
        });
        const picker = await page.$('#file');
        await picker.uploadFile(fli);
        await until(page, 'the second run', () => window.korvelinPage.runs === 2 && window.korvelinPage.running);
        const reports = await page.evaluate(() => window.reports);
        expect(
            reports.length > 0 && reports[0].includes('dimensions: 320x200\n    total frames: 120'),
            `the demo's report was not printed: ${JSON.stringify(reports)}`);
        await until(page, 'the file\'s pictures', () => window.korvelinPage.drawn > 0);
        await page.keyboard.press('Escape');
        await until(page, 'the end of the run', () => !window.korvelinPage.running);
        expectEqual(await text(page, 'console'), nativeOutput(fli), '#console after the chosen file');
        return 'the demo\'s report, then the chosen file\'s run';
    },

    async TooLargeFileGetsNotice() {
        // Sparse: takes no room on the disk, and the page refuses it by its size.
        const huge = path.join(files, 'huge.flc');
        fs.closeSync(fs.openSync(huge, 'w'));
        fs.truncateSync(huge, 600 * 1024 * 1024);
        const {page} = await startPage();
        await until(page, 'the demo\'s first picture', () => window.korvelinPage.drawn > 0);
        const picker = await page.$('#file');
        await picker.uploadFile(huge);
        await until(page, 'the notice', () => !document.getElementById('notice').hidden);
        const notice = await text(page, 'notice');
        expect(/too large/.test(notice), `notice: ${notice}`);
        const s = await stats(page);
        expect(s.running && s.runs === 1, 'the demo should go on playing');
        expect(!(await text(page, 'console')).includes('huge'), 'the notice went to the console');
        // Still usable: a key ends the demo with its report.
        await page.keyboard.press('KeyQ');
        await until(
            page, 'the demo\'s report',
            () => document.getElementById('console').textContent.includes('Flic statistics'));
        return `notice: ${notice}`;
    },

    async OtherOriginRefused() {
        const {page} = await startPage(`?file=${encodeURIComponent('http://192.0.2.1/anim.flc')}`);
        await until(page, 'the notice', () => !document.getElementById('notice').hidden);
        const s = await stats(page);
        expectEqual(s.runs, 0, 'runs started');
        return await text(page, 'notice');
    },

    async ResizeKeepsWholeNumberFourByThree() {
        const {page} = await startPage('', {width: 1024, height: 900});
        await until(page, 'the demo\'s first picture', () => window.korvelinPage.drawn > 0);
        checkGeometry(await pictureGeometry(page), '1024x900');
        const sizes = [
            {width: 1600, height: 1200},
            {width: 700, height: 500},
            {width: 1920, height: 1080},
            {width: 333, height: 400},
            {width: 900, height: 700, deviceScaleFactor: 2},
            {width: 1000, height: 800, deviceScaleFactor: 1.5},
        ];
        const seen = [];
        for (const v of sizes) {
            await page.setViewport(v);
            await sleep(200);
            const g = await pictureGeometry(page);
            checkGeometry(g, `${v.width}x${v.height}@${v.deviceScaleFactor || 1}`);
            seen.push(`${g.w}x${g.h}`);
        }
        return `pictures at ${seen.join(', ')}`;
    },

    async PauseHoldsTheClock() {
        const {page} = await startPage();
        await until(page, 'the demo\'s first picture', () => window.korvelinPage.drawn > 0);
        await page.keyboard.press('Pause');
        await sleep(300);
        const before = (await stats(page)).pictures;
        const picture = await canvasHash(page);
        await sleep(1500);
        expectEqual((await stats(page)).pictures, before, 'pictures handed over while paused');
        expectEqual(await canvasHash(page), picture, 'the canvas while paused');
        expectEqual(
            await page.evaluate(() => document.getElementById('pause').getAttribute('aria-pressed')), 'true',
            'pause button state');
        // The next key resumes and is not given to the program.
        await page.keyboard.press('KeyA');
        await until(page, 'pictures again', (n) => window.korvelinPage.pictures > n + 3, before);
        expect((await stats(page)).running, 'the resuming key ended the run');
        // The button pauses and resumes too.
        await page.click('#pause');
        await sleep(300);
        const held = (await stats(page)).pictures;
        await sleep(1000);
        expectEqual((await stats(page)).pictures, held, 'pictures while paused by the button');
        await page.click('#pause');
        await until(page, 'pictures after the button', (n) => window.korvelinPage.pictures > n + 3, held);
        expect(!(await text(page, 'console')).includes('Flic statistics'), 'a run ended');
        return 'the clock stood still while paused, the resuming key was not delivered';
    },

    async HiddenTabHoldsTheClock() {
        const {browser, page} = await startPage();
        await until(page, 'the demo\'s first picture', () => window.korvelinPage.drawn > 0);
        // Another tab in front hides this one.
        const other = await browser.newPage();
        await other.bringToFront();
        await until(page, 'the page hidden', () => document.hidden, undefined, 10000);
        await sleep(300);
        const before = (await stats(page)).pictures;
        await sleep(1500);
        expectEqual((await stats(page)).pictures, before, 'pictures handed over while hidden');
        await page.bringToFront();
        await until(page, 'the page shown', () => !document.hidden, undefined, 10000);
        await until(page, 'pictures again', (n) => window.korvelinPage.pictures > n + 3, before);
        return 'held while hidden, on again when shown';
    },

    async ClickEndsPlayback() {
        const {page} = await startPage();
        await until(page, 'the demo\'s first picture', () => window.korvelinPage.drawn > 0);
        const last = await canvasHash(page);
        await page.click('#screen');
        await until(page, 'the end of the run', () => window.korvelinPage.lastStatus === 0);
        expect((await text(page, 'console')).includes('Flic statistics:'), 'no report after the click');
        // The canvas keeps the last graphics picture, not a blank one.
        const after = await canvasHash(page);
        const blank = await page.evaluate(() => {
            const c = document.getElementById('screen');
            return c.getContext('2d')
                .getImageData(0, 0, c.width, c.height)
                .data.every((v, i) => i % 4 === 3 || v === 0);
        });
        expect(!blank, 'the canvas was cleared after the run');
        return `report printed; canvas kept (${last === after ? 'same' : 'later'} picture)`;
    },

    async SavePictureDownloadsThePng() {
        const {browser, page} = await startPage();
        await until(page, 'the demo\'s first picture', () => window.korvelinPage.drawn > 0);
        await page.keyboard.press('Pause');
        await sleep(300);
        const downloads = fs.mkdtempSync(path.join(work, 'downloads-'));
        const cdp = await browser.target().createCDPSession();
        await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});
        const want = await page.evaluate(() => {
            const c = document.getElementById('screen');
            return Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data);
        });
        await page.click('#save');
        const start = Date.now();
        let file;
        for (;;) {
            file = fs.readdirSync(downloads).find((n) => n.endsWith('.png'));
            if (file) break;
            if (Date.now() - start > 30000) throw new Error('no PNG was downloaded');
            await sleep(100);
        }
        await sleep(200);
        const png = PNG.sync.read(fs.readFileSync(path.join(downloads, file)));
        expectEqual(`${png.width}x${png.height}`, '320x240', 'saved picture size');
        for (let i = 0; i < want.length; ++i) {
            if (png.data[i] !== want[i]) throw new Error(`saved picture differs from the canvas at byte ${i}`);
        }
        return `${file}: the canvas, pixel for pixel`;
    },

    async TwoEmbedsPlayApart() {
        const archive = fs.mkdtempSync(path.join(work, 'archive-'));
        fs.writeFileSync(
            path.join(archive, 'index.html'),
            `<!doctype html><html><head><meta charset="utf-8"><link rel="icon" href="data:,"><title>archive</title></head><body>
<script src="/korvelin.js"></script>
<div id="one" data-korvelin="/files/cycle_320x200.fli"></div>
<div id="two" data-korvelin="../files/2422.flc" data-width="320"></div>
</body></html>`);
        corpusFile('cycle_320x200.fli');
        corpusFile('2422.flc');
        const origin = await serve([
            ['/files/', files],
            ['/archive/', archive],
            ['/', webDir],
        ]);
        const browser = await launch();
        const page = await openPage(browser, `${origin}/archive/index.html`);
        await until(page, 'two players', () => document.querySelectorAll('iframe').length === 2);
        const frames = async () => {
            const list = [];
            for (const h of await page.$$('iframe')) list.push(await h.contentFrame());
            return list;
        };
        for (const f of await frames()) {
            const start = Date.now();
            while (!(await f.evaluate(() => window.korvelinPage && window.korvelinPage.drawn > 0))) {
                if (Date.now() - start > 60000) throw new Error('an embedded player shows nothing');
                await sleep(50);
            }
        }
        // A click ends the first player only; the second plays on.
        const [one, two] = await frames();
        await (await one.$('#screen')).click();
        const start = Date.now();
        while (!(await one.evaluate(() => window.korvelinPage.lastStatus === 0))) {
            if (Date.now() - start > 60000) throw new Error('the first player did not end');
            await sleep(50);
        }
        const report = await one.evaluate(() => document.getElementById('console').textContent);
        expect(report.includes('dimensions: 320x200\n    total frames: 30'), `first player's report: ${report}`);
        const second = await two.evaluate(() => ({...window.korvelinPage}));
        expect(second.running && second.lastStatus === null, 'the second player stopped with the first');
        const before = second.pictures;
        await sleep(1000);
        expect((await two.evaluate(() => window.korvelinPage.pictures)) > before, 'the second player stands still');
        return 'two players, one ended, the other plays on';
    },

    async FileProtocolSaysToServe() {
        const browser = await launch();
        const page = await openPage(browser, `file://${path.resolve(webDir, 'index.html')}`);
        await until(page, 'the notice', () => !document.getElementById('notice').hidden);
        const notice = await text(page, 'notice');
        expect(notice.includes('make web-serve') && notice.includes('http://127.0.0.1'), `notice: ${notice}`);
        return notice;
    },
};

// --- Main ---------------------------------------------------------------------

const name = process.argv[2];
let status = 0;
try {
    if (!cases[name]) throw new Error(`no case ${name}; the cases: ${Object.keys(cases).join(', ')}`);
    const what = await cases[name]();
    if (consoleErrors.length > 0) throw new Error(`errors in the browser console:\n  ${consoleErrors.join('\n  ')}`);
    console.log(`${name}: ok: ${what}`);
} catch (e) {
    console.error(`${name}: FAILED: ${e && e.stack ? e.stack : e}`);
    if (consoleErrors.length > 0) console.error(`errors in the browser console:\n  ${consoleErrors.join('\n  ')}`);
    status = 1;
}
for (const c of cleanups) {
    try {
        await c();
    } catch {
        // nothing left to do
    }
}
process.exit(status);
