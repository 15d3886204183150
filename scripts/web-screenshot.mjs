// Takes docs/web-screenshot.png: the player page playing the demo in
// headless Chromium, well into the loop (scripts/web-screenshot.sh runs it).
//   node scripts/web-screenshot.mjs WEB_DIR OUT.png
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import {launchChromium, serveFolders} from '../tests/web/browser.mjs';

const [webDir, out] = process.argv.slice(2);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'korvelin-web-shot-'));
const cleanups = [() => fs.rmSync(work, {recursive: true, force: true})];
try {
    const origin = await serveFolders([['/', webDir]], cleanups);
    const browser = await launchChromium(work, cleanups);
    const page = await browser.newPage();
    await page.setViewport({width: 1000, height: 820});
    await page.goto(`${origin}/index.html`);
    await page.waitForFunction(() => window.korvelinPage && window.korvelinPage.drawn > 0, {timeout: 60000});
    await new Promise((r) => setTimeout(r, 2500));  // the balls apart, the title waving
    await page.screenshot({path: out});
    console.log(`wrote ${out}`);
} finally {
    for (const c of cleanups) {
        try {
            await c();
        } catch {
            // nothing left to do
        }
    }
}
