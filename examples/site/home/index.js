// home/index
console.log("home/index {%jsversion}");
