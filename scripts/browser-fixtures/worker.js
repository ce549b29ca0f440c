// Opens the tabs of the session fixture (one tab group with a title, tabs
// outside any group, a tab without a title, a closed tab) and the page that
// stores the IndexedDB records. The server's address comes from the
// extension's folder: the fixture script writes it into config.js.
importScripts('config.js');

const report = (what) => fetch(SERVER + '/report?' + encodeURIComponent(what));

async function main() {
  const [first] = await chrome.tabs.query({});
  const idb = await chrome.tabs.create({url: SERVER + '/page.html'});
  const titled = await chrome.tabs.create({url: SERVER + '/titled.html'});
  const untitled = await chrome.tabs.create({url: SERVER + '/untitled.html'});
  const closing = await chrome.tabs.create({url: SERVER + '/titled.html?closed'});
  const group = await chrome.tabs.group({tabIds: [titled.id, untitled.id]});
  await chrome.tabGroups.update(group, {title: 'Fixture group ☕'});
  await new Promise((r) => setTimeout(r, 1500));
  await chrome.tabs.remove(closing.id);
  await chrome.tabs.update(titled.id, {active: true});
  // Loaded again, so the session holds the page titles as well.
  await chrome.tabs.reload(titled.id);
  for (let i = 0; i < 100 && !(await chrome.tabs.get(titled.id)).title.startsWith('Titled'); ++i) {
    await new Promise((r) => setTimeout(r, 100));
  }
  await new Promise((r) => setTimeout(r, 3000));
  await report('tabs-done');
}

main().catch((e) => report('error:' + e));
