// Runs in the page of the launcher started again on the same data folder.
return `storage ${localStorage.getItem("korvanta-smoke")}`;
