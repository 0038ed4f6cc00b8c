#pragma once

// Compiled to Windows-1251 (-fexec-charset=CP1251) and shown through the ANSI message box.
#define VESKARN_SUCCESS_TEXT "Установленная версия игры 'Вескарн' успешно исправлена."
#define VESKARN_SUCCESS_CAPTION "Все отлично!"
#define VESKARN_FAILURE_TEXT "Либо игра не установлена, либо уже исправлена."
#define VESKARN_FAILURE_CAPTION "Ошибка!"
