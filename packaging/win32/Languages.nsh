; The installer's own texts, in English and Japanese (MUI2 gives the rest of
; the pages'); the setup takes the user's interface language. UTF-8, included
; from NSIS.template.in after the languages.
LangString kyoyuRunning ${LANG_ENGLISH} "kyoyu is running from $INSTDIR.$\r$\n$\r$\nClose every kyoyu.exe and kyoyu-block.exe started from there, then choose Retry."
LangString kyoyuRunning ${LANG_JAPANESE} "kyoyu が $INSTDIR から実行中です。$\r$\n$\r$\nそこから起動した kyoyu.exe と kyoyu-block.exe をすべて終了してから、[再試行] を選んでください。"
LangString kyoyuNeeds64 ${LANG_ENGLISH} "This setup is for 64-bit Windows, and this Windows is 32-bit. Use the 32-bit setup (win32) instead."
LangString kyoyuNeeds64 ${LANG_JAPANESE} "このセットアップは 64 ビット版 Windows 用ですが、この Windows は 32 ビット版です。32 ビット版のセットアップ (win32) をお使いください。"
LangString kyoyuStart ${LANG_ENGLISH} "&Start kyoyu"
LangString kyoyuStart ${LANG_JAPANESE} "kyoyu を起動する(&S)"
