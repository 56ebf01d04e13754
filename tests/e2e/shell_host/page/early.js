// Runs before anything else of the page: records whether the bridge already exists, the default
// key the shell names on the root element, and every policy violation from here on.
window.early = {
  bridgeType: typeof (window.nodvane && window.nodvane.invoke),
  defaultKey: document.documentElement.getAttribute("data-default-key"),
  violations: [],
};
document.addEventListener("securitypolicyviolation", (event) => {
  window.early.violations.push(event.effectiveDirective);
});
