// Page-script helpers for reading and writing the program's store directly, shared by the
// end-to-end tests and the durability measurements (plain JavaScript, so that Node scripts can
// import it as it is). Defines waitFor(selector), centre(element), run(stores, mode, work) (work
// sets `.value` on the object it returns; run resolves with it once the transaction completes)
// and readAll(store).
export const storeHelpers = `
  const waitFor = (selector) => new Promise((resolve) => {
    const check = () => { const element = document.querySelector(selector); element ? resolve(element) : setTimeout(check, 20); };
    check();
  });
  const centre = (element) => {
    const r = element.getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
  };
  const db = () => new Promise((resolve, reject) => {
    const request = indexedDB.open('TarnwicksDBcloud');
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
  const run = (stores, mode, work) => db().then((d) => new Promise((resolve, reject) => {
    const tx = d.transaction(stores, mode);
    const result = work(tx);
    tx.oncomplete = () => { d.close(); resolve(result.value); };
    tx.onerror = () => reject(tx.error);
  }));
  const readAll = (store) => run([store], 'readonly', (tx) => {
    const out = {};
    const request = tx.objectStore(store).getAll();
    request.onsuccess = () => (out.value = request.result);
    return out;
  });
`;
