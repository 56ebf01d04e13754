// Runs before anything else of the page: records whether the bridge already exists and every
// policy violation from here on.
window.early = {
  bridgeType: typeof (window.nodvane && window.nodvane.invoke),
  violations: [],
};
document.addEventListener("securitypolicyviolation", (event) => {
  window.early.violations.push(event.effectiveDirective);
});
