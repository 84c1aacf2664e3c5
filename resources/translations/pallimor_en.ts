<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ja_JP">
<context>
    <name>pallimor</name>
    <message>
        <source>Pallimorの画像ファイル</source>
        <translation>Pallimor image files</translation>
    </message>
    <message>
        <source>フォルダを指定して下さい</source>
        <translation>Choose a folder</translation>
    </message>
    <message>
        <source>ファイルが読めません。</source>
        <translation>The file cannot be read.</translation>
    </message>
    <message>
        <source>ファイルが書けません。</source>
        <translation>The file cannot be written.</translation>
    </message>
    <message>
        <source>処理中断</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>(解析中)</source>
        <translation>(analysing)</translation>
    </message>
    <message>
        <source>出力設定</source>
        <translation>Output settings</translation>
    </message>
    <message>
        <source>背景色を考慮する</source>
        <translation>Use bg colour</translation>
    </message>
    <message>
        <source>色指定</source>
        <translation>Colour</translation>
    </message>
    <message>
        <source>出力形式</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>出力先</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>参照...</source>
        <translation>Browse</translation>
    </message>
    <message>
        <source>既定</source>
        <translation>Default</translation>
    </message>
    <message>
        <source>出力先のフォルダを指定して下さい</source>
        <translation>Choose the output folder</translation>
    </message>
    <message>
        <source>ﾊﾞｰｼﾞｮﾝ情報</source>
        <translation>Version information</translation>
    </message>
    <message>
        <source>%1 個のファイルは一覧に入りきらないため変換されません。</source>
        <translation>%1 file(s) do not fit in the list and will not be converted.</translation>
    </message>
    <message>
        <source>%1 は既にあります。置き換えますか?</source>
        <translation>%1 already exists. Replace it?</translation>
    </message>
    <message>
        <source>パックの注意</source>
        <translation>Pack notes</translation>
    </message>
</context>
</TS>
