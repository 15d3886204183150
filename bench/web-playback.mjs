// The web benchmark's measurements (bench/web-playback.sh runs it): the page
// plays FILE in headless Chromium, and after it has settled, 10 s are
// measured. Prints the main thread's busy time as a share of wall time (the
// renderer's task durations, from the browser's performance metrics), the
// flips shown per second, and the time from navigation to the first picture.
//
//   node bench/web-playback.mjs WEB_DIR FILE
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import {launchChromium, serveFolders} from '../tests/web/browser.mjs';

const [webDir, file] = process.argv.slice(2);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'korvelin-web-bench-'));
const cleanups = [() => fs.rmSync(work, {recursive: true, force: true})];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

try {
    const files = path.dirname(path.resolve(file));
    const origin = await serveFolders(
        [
            ['/files/', files],
            ['/', webDir],
        ],
        cleanups);
    const browser = await launchChromium(work, cleanups);
    const page = await browser.newPage();
    await page.setViewport({width: 1024, height: 900});
    await page.goto(`${origin}/index.html?file=files/${encodeURIComponent(path.basename(file))}`);
    const deadline = Date.now() + 60000;
    while (!(await page.evaluate(() => window.korvelinPage && window.korvelinPage.firstDrawnAt !== null))) {
        if (Date.now() > deadline) throw new Error('no picture within 60 s');
        await sleep(20);
    }
    const first = await page.evaluate(() => window.korvelinPage.firstDrawnAt);
    await sleep(1000);  // settle
    const m0 = await page.metrics();
    const s0 = await page.evaluate(() => ({...window.korvelinPage}));
    await sleep(10000);
    const m1 = await page.metrics();
    const s1 = await page.evaluate(() => ({...window.korvelinPage}));
    const wall = m1.Timestamp - m0.Timestamp;
    const busy = (m1.TaskDuration - m0.TaskDuration) / wall;
    const script = (m1.ScriptDuration - m0.ScriptDuration) / wall;
    console.log(`main thread busy:    ${(busy * 100).toFixed(1)} % of wall time (script ${
        (script * 100).toFixed(1)} %; goal: at most 10 %)`);
    console.log(`flips shown:         ${((s1.pictures - s0.pictures) / wall).toFixed(1)} per second handed over, ${
        ((s1.drawn - s0.drawn) / wall).toFixed(1)} drawn (the emulated adapter: 59.7)`);
    console.log(`first picture:       ${first.toFixed(0)} ms after navigation`);
} finally {
    for (const c of cleanups) {
        try {
            await c();
        } catch {
            // nothing left to do
        }
    }
}
