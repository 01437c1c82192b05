// Ê×Ò³½Å±¾
console.log("Ê×Ò³ {%jsversion}");
