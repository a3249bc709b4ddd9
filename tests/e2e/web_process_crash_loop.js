// Runs in the page of korvanta-test at each load (web_process_crash_loop.sh): says that the page is
// there, for its web process to be killed, and waits for the next load.
window.webkit.messageHandlers.korvantaSmoke.postMessage(JSON.stringify({ say: "page loaded" }));
return null;
