// Empties the storage of the blank document's origin (local and session
// storage, IndexedDB, Cache Storage, service workers), then says so in the
// document's title.
async (args) => {
  const quietly = async step => { try { await step(); } catch (e) {} };
  await quietly(() => localStorage.clear());
  await quietly(() => sessionStorage.clear());
  await quietly(async () => { for (const db of await indexedDB.databases()) indexedDB.deleteDatabase(db.name); });
  await quietly(async () => { for (const key of await caches.keys()) await caches.delete(key); });
  await quietly(async () => {
    for (const worker of await navigator.serviceWorker.getRegistrations()) await worker.unregister();
  });
  document.title = 'forgotten';
}
