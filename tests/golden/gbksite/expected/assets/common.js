//通用定义 js
Config.apipath = '/api/admin/';
if(Config.url=='') Config.url = Config.apipath+"index.php?s="+Config.module+"&a=index&issj=1";
Config.editurl = Config.apipath+"index.php?s="+Config.module+"&a=edit&issj=1";
Config.delurl = Config.apipath+"index.php?s="+Config.module+"&a=delete_json&issj=1";
Config.adminurl = Config.apipath+"index.php?s="+Config.module+"&a=";