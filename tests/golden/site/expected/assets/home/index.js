// home/index
console.log("home/index 202501021530");
