; The installer's own texts, in English and Japanese (MUI2 gives the rest of
; the pages'); the setup takes the user's interface language. UTF-8, included
; from NSIS.template.in after the languages.
LangString kyoyuRunning ${LANG_ENGLISH} "kyoyu is running from $INSTDIR.$\r$\n$\r$\nClose every kyoyu.exe and kyoyu-block.exe started from there, then choose Retry."
LangString kyoyuRunning ${LANG_JAPANESE} "kyoyu が $INSTDIR から実行中です。$\r$\n$\r$\nそこから起動した kyoyu.exe と kyoyu-block.exe をすべて終了してから、[再試行] を選んでください。"
LangString kyoyuNeeds64 ${LANG_ENGLISH} "This setup is for 64-bit Windows, and this Windows is 32-bit. Use the 32-bit setup (win32) instead."
LangString kyoyuNeeds64 ${LANG_JAPANESE} "このセットアップは 64 ビット版 Windows 用ですが、この Windows は 32 ビット版です。32 ビット版のセットアップ (win32) をお使いください。"
LangString kyoyuStart ${LANG_ENGLISH} "&Start kyoyu"
LangString kyoyuStart ${LANG_JAPANESE} "kyoyu を起動する(&S)"
LangString kyoyuSetupRunning ${LANG_ENGLISH} "Another kyoyu setup or uninstaller is running.$\r$\n$\r$\nLet it finish, then choose Retry."
LangString kyoyuSetupRunning ${LANG_JAPANESE} "kyoyu の別のセットアップかアンインストーラーが実行中です。$\r$\n$\r$\nそれが終わってから、[再試行] を選んでください。"
; Read in .onInit, where $R3 holds the installed version and $R0 its folder.
LangString kyoyuUpdates ${LANG_ENGLISH} "kyoyu $R3 is installed in $INSTDIR and will be updated."
LangString kyoyuUpdates ${LANG_JAPANESE} "kyoyu $R3 が $INSTDIR にインストールされています。これを更新します。"
LangString kyoyuMoves ${LANG_ENGLISH} "kyoyu $R3 is installed in $R0. It will be removed there and installed in $INSTDIR."
LangString kyoyuMoves ${LANG_JAPANESE} "kyoyu $R3 が $R0 にインストールされています。そこから削除して、$INSTDIR にインストールします。"
LangString kyoyuFormerStays ${LANG_ENGLISH} "kyoyu could not be removed from $kyoyuFormer, and is not installed in $INSTDIR."
LangString kyoyuFormerStays ${LANG_JAPANESE} "$kyoyuFormer から kyoyu を削除できなかったため、$INSTDIR にはインストールしませんでした。"
LangString kyoyuUninstall ${LANG_ENGLISH} "&Uninstall"
LangString kyoyuUninstall ${LANG_JAPANESE} "アンインストール(&U)"
