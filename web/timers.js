// Inside korvelin.js, ahead of Emscripten's own code: the timers its sleeps
// use. Every wait of the player is an emscripten_sleep, which sets a timer
// and goes on from the timer's callback, where it soon sets the next one.
// Browsers clamp a timer set from inside a timer callback to at least 4 ms
// once five are nested, so a run, one long chain of sleeps, could never wake
// nearer than 4 ms to when it asked: it would miss retraces and spin towards
// them instead. Here each timer's callback runs from a message event, so no
// timer is ever set from inside another and each keeps the delay it asked for.
var setTimeout = (function() {
    var channel = new MessageChannel();
    var due = new Map();
    var next = 1;
    channel.port1.onmessage = function(event) {
        var callback = due.get(event.data);
        due.delete(event.data);
        if (callback) callback();
    };
    return function(callback, ms) {
        var id = next++;
        due.set(id, callback);
        // A wait of 0 only yields: the message alone does that.
        if (!(ms > 0))
            channel.port2.postMessage(id);
        else
            globalThis.setTimeout(function() { channel.port2.postMessage(id); }, ms);
        return id;
    };
})();
