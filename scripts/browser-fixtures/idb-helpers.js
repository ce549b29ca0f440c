// Shared by the fixture pages (served at /idb-helpers.js): the report to the
// fixture script's loopback server, and IndexedDB requests and transactions
// as promises.
const report = (what) => fetch('/report?' + encodeURIComponent(what));

function request(r) {
  return new Promise((resolve, reject) => { r.onsuccess = () => resolve(r.result); r.onerror = () => reject(r.error); });
}
function done(tx) {
  return new Promise((resolve, reject) => { tx.oncomplete = resolve; tx.onerror = () => reject(tx.error); tx.onabort = () => reject(tx.error); });
}
