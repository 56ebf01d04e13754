// Reached by a same-origin navigation: the bridge must be here again.
window.nodvane.invoke("finish", { page: location.pathname });
