// What the browser tests and the web benchmark share: a static file server
// on 127.0.0.1 (a free port), and Debian's Chromium, headless, with a fresh
// profile and nothing that reaches out to the network on its own.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const types = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.mjs': 'text/javascript; charset=utf-8',
    '.css': 'text/css; charset=utf-8',
    '.wasm': 'application/wasm',
    '.png': 'image/png',
};

// Static files from the page's folder, and from extra folders mounted under
// a prefix (the case's own files). Paths never leave their folder.
export function serveFolders(mounts, cleanups) {
    const server = http.createServer((req, res) => {
        const url = new URL(req.url, 'http://127.0.0.1');
        let pathname;
        try {
            pathname = decodeURIComponent(url.pathname);
        } catch {
            res.writeHead(400).end();
            return;
        }
        for (const [prefix, dir] of mounts) {
            if (!pathname.startsWith(prefix)) continue;
            const rest = pathname.slice(prefix.length) || 'index.html';
            const file = path.resolve(dir, '.' + path.posix.normalize('/' + rest));
            if (!file.startsWith(path.resolve(dir) + path.sep)) break;
            fs.stat(file, (err, st) => {
                if (err || !st.isFile()) {
                    res.writeHead(404, {'Content-Type': 'text/plain'}).end('not found');
                    return;
                }
                res.writeHead(200, {
                    'Content-Type': types[path.extname(file)] || 'application/octet-stream',
                    'Content-Length': st.size,
                    'Cache-Control': 'no-store',
                });
                fs.createReadStream(file).pipe(res);
            });
            return;
        }
        res.writeHead(404, {'Content-Type': 'text/plain'}).end('not found');
    });
    return new Promise((resolve) => {
        server.listen(0, '127.0.0.1', () => {
            cleanups.push(() => server.close());
            resolve(`http://127.0.0.1:${server.address().port}`);
        });
    });
}

export async function launchChromium(work, cleanups) {
    const profile = fs.mkdtempSync(path.join(work, 'profile-'));
    const args = [
        '--headless',
        '--disable-gpu',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        `--user-data-dir=${profile}`,
    ];
    // Chromium's sandbox cannot start as root.
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    const browser = await puppeteer.launch({
        executablePath: '/usr/bin/chromium',
        ignoreDefaultArgs: true,
        args,
        pipe: true,
        protocolTimeout: 120000,
    });
    cleanups.unshift(() => browser.close().catch(() => {}));
    return browser;
}
