// The monotonic clock inside korvelin.js (clock_gettime reads it). Browsers
// coarsen performance.now() to 0.1 ms or more, and the emulated vertical
// retrace lasts 64 us: a program polling the adapter's status for it could
// read the time just before a retrace and next just after, and wait a whole
// frame for the next one, as no poller on a real card ever does. So within
// one tick of the browser's clock time still moves, a microsecond a reading,
// as the virtual clock charges for each port access, but never more than
// 1 ms ahead of the browser's clock, and never backwards.
mergeInto(LibraryManager.library, {
    $korvelinClock: {real: 0, out: 0},
    emscripten_get_now__deps: ['$korvelinClock'],
    emscripten_get_now: function() {
        var c = korvelinClock;
        var real = performance.now();
        if (real > c.real) c.real = real;
        var next = Math.max(c.real, Math.min(c.out + 0.001, c.real + 1));
        if (next < c.out) next = c.out;
        c.out = next;
        return next;
    },
});
