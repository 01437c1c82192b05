//api路径定义 js
Config.apipath = "/api/";
