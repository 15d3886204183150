// The embed loader, at the end of korvelin.js: on any page that loads
// korvelin.js, every element with data-korvelin="FILE" becomes a player of
// FILE. The player page itself has no such element, so there it does nothing.
//
// Each player is an <iframe> of the player page, not a module instance in
// the host page. The core is one global machine, so two players need two
// instances anyway; an iframe also gives each one its own document, so keys
// reach only the player that has the focus, a hidden or paused player holds
// only its own clock, the player's styles and handlers never touch the
// archive's page, and the embed is the same page the tests check.
(function() {
if (typeof document === 'undefined') return;
const script = document.currentScript;
const playerPage = new URL('index.html', script && script.src ? script.src : location.href);

function upgrade(element) {
    if (element.dataset.korvelinLoaded) return;
    element.dataset.korvelinLoaded = '1';
    const file = new URL(element.getAttribute('data-korvelin'), document.baseURI);
    // The player page plays only files from its own server.
    const path = file.origin === playerPage.origin ? file.pathname + file.search : file.href;
    const frame = document.createElement('iframe');
    frame.src = playerPage.href + '?embed=1&file=' + encodeURIComponent(path);
    frame.title = 'KORVELIN playing ' + decodeURIComponent(file.pathname.split('/').pop());
    frame.allow = 'fullscreen';
    frame.allowFullscreen = true;
    // 4:3 for the picture, and a line for the buttons.
    const width = Number(element.getAttribute('data-width')) || 640;
    frame.style.width = width + 'px';
    frame.style.maxWidth = '100%';
    frame.style.height = Math.round((width * 3) / 4) + 36 + 'px';
    frame.style.border = '0';
    frame.style.display = 'block';
    element.replaceChildren(frame);
}

function scan() { document.querySelectorAll('[data-korvelin]').forEach(upgrade); }

if (document.readyState === 'loading')
    document.addEventListener('DOMContentLoaded', scan);
else
    scan();
})();
