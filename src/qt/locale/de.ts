<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>AboutDialog</name>
    <message>
        <source>About Zelvo</source>
        <translation>Über Zelvo</translation>
    </message>
    <message>
        <source>&lt;b&gt;Zelvo&lt;/b&gt; version</source>
        <translation>&lt;b&gt;Zelvo&lt;/b&gt; Version</translation>
    </message>
    <message>
        <source>Copyright © 2026 The Zelvo developers</source>
        <translation>Copyright © 2026 Die Zelvo-Entwickler</translation>
    </message>
    <message>
        <source>This is experimental software.&lt;br&gt;&lt;br&gt;Distributed under the MIT software licence, see the accompanying file COPYING or &lt;a href="https://opensource.org/licenses/MIT"&gt;https://opensource.org/licenses/MIT&lt;/a&gt;.</source>
        <translation>Dies ist experimentelle Software.&lt;br&gt;&lt;br&gt;Veröffentlicht unter der MIT-Softwarelizenz, siehe die beiliegende Datei COPYING oder &lt;a href="https://opensource.org/licenses/MIT"&gt;https://opensource.org/licenses/MIT&lt;/a&gt;.</translation>
    </message>
</context>
<context>
    <name>AddressBookPage</name>
    <message>
        <source>Address Book</source>
        <translation>Adressbuch</translation>
    </message>
    <message>
        <source>Export Address Book Data</source>
        <translation>Adressbuch exportieren</translation>
    </message>
    <message>
        <source>Comma separated file (*.csv)</source>
        <translation>Kommagetrennte Datei (*.csv)</translation>
    </message>
    <message>
        <source>These are your Zelvo addresses for receiving payments. You may want to give a different one to each sender so you can keep track of who is paying you.</source>
        <translation>Dies sind Ihre Zelvo-Adressen zum Empfangen von Zahlungen. Sie können jedem Absender eine andere Adresse geben, um nachzuvollziehen, wer Ihnen zahlt.</translation>
    </message>
    <message>
        <source>Double-click to edit address or label</source>
        <translation>Doppelklicken, um die Adresse oder die Bezeichnung zu bearbeiten</translation>
    </message>
    <message>
        <source>Create a new address</source>
        <translation>Eine neue Adresse erstellen</translation>
    </message>
    <message>
        <source>&amp;New Address</source>
        <translation>&amp;Neue Adresse</translation>
    </message>
    <message>
        <source>Copy the currently selected address to the system clipboard</source>
        <translation>Die ausgewählte Adresse in die Zwischenablage kopieren</translation>
    </message>
    <message>
        <source>&amp;Copy Address</source>
        <translation>Adresse &amp;kopieren</translation>
    </message>
    <message>
        <source>Show &amp;QR Code</source>
        <translation>&amp;QR-Code anzeigen</translation>
    </message>
    <message>
        <source>Sign a message to prove you own a Zelvo address</source>
        <translation>Eine Nachricht signieren, um den Besitz einer Zelvo-Adresse zu beweisen</translation>
    </message>
    <message>
        <source>Sign &amp;Message</source>
        <translation>Nachricht &amp;signieren</translation>
    </message>
    <message>
        <source>Verify a message to ensure it was signed with a specified Zelvo address</source>
        <translation>Eine Nachricht prüfen, um sicherzustellen, dass sie mit einer bestimmten Zelvo-Adresse signiert wurde</translation>
    </message>
    <message>
        <source>&amp;Verify Message</source>
        <translation>Nachricht &amp;prüfen</translation>
    </message>
    <message>
        <source>Delete the currently selected address from the list</source>
        <translation>Die ausgewählte Adresse aus der Liste löschen</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Löschen</translation>
    </message>
    <message>
        <source>Copy &amp;Label</source>
        <translation>&amp;Bezeichnung kopieren</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Bearbeiten</translation>
    </message>
    <message>
        <source>Error exporting</source>
        <translation>Fehler beim Exportieren</translation>
    </message>
    <message>
        <source>Could not write to file %1.</source>
        <translation>Die Datei %1 konnte nicht geschrieben werden.</translation>
    </message>
</context>
<context>
    <name>AddressTableModel</name>
    <message>
        <source>Label</source>
        <translation>Bezeichnung</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Adresse</translation>
    </message>
    <message>
        <source>(no label)</source>
        <translation>(keine Bezeichnung)</translation>
    </message>
</context>
<context>
    <name>AskPassphraseDialog</name>
    <message>
        <source>Passphrase Dialog</source>
        <translation>Passphrasen-Dialog</translation>
    </message>
    <message>
        <source>Enter passphrase</source>
        <translation>Passphrase eingeben</translation>
    </message>
    <message>
        <source>New passphrase</source>
        <translation>Neue Passphrase</translation>
    </message>
    <message>
        <source>Repeat new passphrase</source>
        <translation>Neue Passphrase wiederholen</translation>
    </message>
    <message>
        <source>Serves to disable the trivial sendmoney when OS account compromised. Provides no real security.</source>
        <translation>Verhindert einfaches Überweisen, wenn das Benutzerkonto des Betriebssystems in fremde Hände gerät. Bietet keine echte Sicherheit.</translation>
    </message>
    <message>
        <source>For staking only</source>
        <translation>Nur zum Staking</translation>
    </message>
    <message>
        <source>Enter the new passphrase to the wallet.&lt;br/&gt;Please use a passphrase of &lt;b&gt;ten or more random characters&lt;/b&gt;, or &lt;b&gt;eight or more words&lt;/b&gt;.</source>
        <translation>Geben Sie die neue Passphrase der Wallet ein.&lt;br/&gt;Bitte verwenden Sie eine Passphrase aus &lt;b&gt;zehn oder mehr zufälligen Zeichen&lt;/b&gt; oder &lt;b&gt;acht oder mehr Wörtern&lt;/b&gt;.</translation>
    </message>
    <message>
        <source>Encrypt wallet</source>
        <translation>Wallet verschlüsseln</translation>
    </message>
    <message>
        <source>This operation needs your wallet passphrase to unlock the wallet.</source>
        <translation>Dieser Vorgang benötigt die Passphrase, um die Wallet zu entsperren.</translation>
    </message>
    <message>
        <source>Unlock wallet</source>
        <translation>Wallet entsperren</translation>
    </message>
    <message>
        <source>This operation needs your wallet passphrase to decrypt the wallet.</source>
        <translation>Dieser Vorgang benötigt die Passphrase, um die Wallet zu entschlüsseln.</translation>
    </message>
    <message>
        <source>Decrypt wallet</source>
        <translation>Wallet entschlüsseln</translation>
    </message>
    <message>
        <source>Change passphrase</source>
        <translation>Passphrase ändern</translation>
    </message>
    <message>
        <source>Enter the old and new passphrase to the wallet.</source>
        <translation>Geben Sie die alte und die neue Passphrase der Wallet ein.</translation>
    </message>
    <message>
        <source>Wallet encryption failed</source>
        <translation>Verschlüsselung der Wallet fehlgeschlagen</translation>
    </message>
    <message>
        <source>Wallet unlock failed</source>
        <translation>Entsperren der Wallet fehlgeschlagen</translation>
    </message>
    <message>
        <source>Wallet decryption failed</source>
        <translation>Entschlüsselung der Wallet fehlgeschlagen</translation>
    </message>
    <message>
        <source>The passphrase must not contain a NUL character.</source>
        <translation>Die Passphrase darf kein NUL-Zeichen enthalten.</translation>
    </message>
    <message>
        <source>Confirm wallet encryption</source>
        <translation>Verschlüsselung der Wallet bestätigen</translation>
    </message>
    <message>
        <source>Warning: If you encrypt your wallet and lose your passphrase, you will &lt;b&gt;LOSE ALL OF YOUR COINS&lt;/b&gt;!</source>
        <translation>Warnung: Wenn Sie Ihre Wallet verschlüsseln und die Passphrase verlieren, werden Sie &lt;b&gt;ALLE IHRE MÜNZEN VERLIEREN&lt;/b&gt;!</translation>
    </message>
    <message>
        <source>Are you sure you wish to encrypt your wallet?</source>
        <translation>Möchten Sie Ihre Wallet wirklich verschlüsseln?</translation>
    </message>
    <message>
        <source>The supplied passphrases do not match.</source>
        <translation>Die eingegebenen Passphrasen stimmen nicht überein.</translation>
    </message>
    <message>
        <source>Wallet encrypted</source>
        <translation>Wallet verschlüsselt</translation>
    </message>
    <message>
        <source>Zelvo will close now to finish the encryption process. Remember that encrypting your wallet cannot fully protect your coins from being stolen by malware infecting your computer.</source>
        <translation>Zelvo wird jetzt beendet, um die Verschlüsselung abzuschließen. Bedenken Sie, dass eine verschlüsselte Wallet Ihre Münzen nicht vollständig vor dem Diebstahl durch Schadsoftware auf Ihrem Computer schützen kann.</translation>
    </message>
    <message>
        <source>IMPORTANT: Any previous backups you have made of your wallet file should be replaced with the newly generated, encrypted wallet file. For security reasons, previous backups of the unencrypted wallet file will become useless as soon as you start using the new, encrypted wallet.</source>
        <translation>WICHTIG: Alle früheren Sicherungen Ihrer Wallet-Datei sollten durch die neu erzeugte, verschlüsselte Wallet-Datei ersetzt werden. Aus Sicherheitsgründen werden frühere Sicherungen der unverschlüsselten Wallet-Datei unbrauchbar, sobald Sie die neue, verschlüsselte Wallet verwenden.</translation>
    </message>
    <message>
        <source>Wallet encryption failed due to an internal error. Your wallet was not encrypted.</source>
        <translation>Die Verschlüsselung der Wallet ist wegen eines internen Fehlers fehlgeschlagen. Ihre Wallet wurde nicht verschlüsselt.</translation>
    </message>
    <message>
        <source>The passphrase entered for the wallet decryption was incorrect.</source>
        <translation>Die zum Entschlüsseln der Wallet eingegebene Passphrase ist falsch.</translation>
    </message>
    <message>
        <source>Wallet passphrase was successfully changed.</source>
        <translation>Die Passphrase der Wallet wurde geändert.</translation>
    </message>
    <message>
        <source>Warning: The Caps Lock key is on!</source>
        <translation>Warnung: Die Feststelltaste ist aktiviert!</translation>
    </message>
</context>
<context>
    <name>ClientModel</name>
    <message>
        <source>Network Alert</source>
        <translation>Netzwerkwarnung</translation>
    </message>
</context>
<context>
    <name>CoinControlDialog</name>
    <message>
        <source>Coin Control</source>
        <translation>Münzauswahl</translation>
    </message>
    <message>
        <source>Quantity:</source>
        <translation>Anzahl:</translation>
    </message>
    <message>
        <source>Bytes:</source>
        <translation>Bytes:</translation>
    </message>
    <message>
        <source>Amount:</source>
        <translation>Betrag:</translation>
    </message>
    <message>
        <source>Priority:</source>
        <translation>Priorität:</translation>
    </message>
    <message>
        <source>Fee:</source>
        <translation>Gebühr:</translation>
    </message>
    <message>
        <source>Low Output:</source>
        <translation>Kleine Ausgabe:</translation>
    </message>
    <message>
        <source>After Fee:</source>
        <translation>Nach Gebühr:</translation>
    </message>
    <message>
        <source>Change:</source>
        <translation>Wechselgeld:</translation>
    </message>
    <message>
        <source>(un)select all</source>
        <translation>Alle (ab)wählen</translation>
    </message>
    <message>
        <source>Tree mode</source>
        <translation>Baumansicht</translation>
    </message>
    <message>
        <source>List mode</source>
        <translation>Listenansicht</translation>
    </message>
    <message>
        <source>Amount</source>
        <translation>Betrag</translation>
    </message>
    <message>
        <source>Label</source>
        <translation>Bezeichnung</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Adresse</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>Datum</translation>
    </message>
    <message>
        <source>Confirmations</source>
        <translation>Bestätigungen</translation>
    </message>
    <message>
        <source>Confirmed</source>
        <translation>Bestätigt</translation>
    </message>
    <message>
        <source>Priority</source>
        <translation>Priorität</translation>
    </message>
    <message>
        <source>Copy address</source>
        <translation>Adresse kopieren</translation>
    </message>
    <message>
        <source>Copy label</source>
        <translation>Bezeichnung kopieren</translation>
    </message>
    <message>
        <source>Copy amount</source>
        <translation>Betrag kopieren</translation>
    </message>
    <message>
        <source>Copy transaction ID</source>
        <translation>Transaktions-ID kopieren</translation>
    </message>
    <message>
        <source>Copy quantity</source>
        <translation>Anzahl kopieren</translation>
    </message>
    <message>
        <source>Copy fee</source>
        <translation>Gebühr kopieren</translation>
    </message>
    <message>
        <source>Copy after fee</source>
        <translation>Betrag nach Gebühr kopieren</translation>
    </message>
    <message>
        <source>Copy bytes</source>
        <translation>Bytes kopieren</translation>
    </message>
    <message>
        <source>Copy priority</source>
        <translation>Priorität kopieren</translation>
    </message>
    <message>
        <source>Copy low output</source>
        <translation>Kleine Ausgabe kopieren</translation>
    </message>
    <message>
        <source>Copy change</source>
        <translation>Wechselgeld kopieren</translation>
    </message>
    <message>
        <source>highest</source>
        <translation>am höchsten</translation>
    </message>
    <message>
        <source>high</source>
        <translation>hoch</translation>
    </message>
    <message>
        <source>medium-high</source>
        <translation>mittel-hoch</translation>
    </message>
    <message>
        <source>medium</source>
        <translation>mittel</translation>
    </message>
    <message>
        <source>low-medium</source>
        <translation>niedrig-mittel</translation>
    </message>
    <message>
        <source>low</source>
        <translation>niedrig</translation>
    </message>
    <message>
        <source>lowest</source>
        <translation>am niedrigsten</translation>
    </message>
    <message>
        <source>yes</source>
        <translation>ja</translation>
    </message>
    <message>
        <source>no</source>
        <translation>nein</translation>
    </message>
    <message>
        <source>This label turns red, if the transaction size is bigger than 10000 bytes.

 This means a fee of at least %1 per kb is required.

 Can vary +/- 1 Byte per input.</source>
        <translation>Diese Bezeichnung wird rot, wenn die Transaktion größer als 10000 Bytes ist.

 Dann ist eine Gebühr von mindestens %1 pro kB nötig.

 Kann je Eingabe um +/- 1 Byte abweichen.</translation>
    </message>
    <message>
        <source>Transactions with higher priority get more likely into a block.

This label turns red, if the priority is smaller than &quot;medium&quot;.

 This means a fee of at least %1 per kb is required.</source>
        <translation>Transaktionen mit höherer Priorität kommen eher in einen Block.

Diese Bezeichnung wird rot, wenn die Priorität unter &quot;mittel&quot; liegt.

 Dann ist eine Gebühr von mindestens %1 pro kB nötig.</translation>
    </message>
    <message>
        <source>This label turns red, if any recipient receives an amount smaller than %1.

 This means a fee of at least %2 is required. 

 Amounts below 0.546 times the minimum relay fee are shown as DUST.</source>
        <translation>Diese Bezeichnung wird rot, wenn ein Empfänger weniger als %1 erhält.

 Dann ist eine Gebühr von mindestens %2 nötig. 

 Beträge unter dem 0,546-fachen der Mindestgebühr für die Weiterleitung werden als STAUB angezeigt.</translation>
    </message>
    <message>
        <source>This label turns red, if the change is smaller than %1.

 This means a fee of at least %2 is required.</source>
        <translation>Diese Bezeichnung wird rot, wenn das Wechselgeld kleiner als %1 ist.

 Dann ist eine Gebühr von mindestens %2 nötig.</translation>
    </message>
    <message>
        <source>(no label)</source>
        <translation>(keine Bezeichnung)</translation>
    </message>
    <message>
        <source>(change)</source>
        <translation>(Wechselgeld)</translation>
    </message>
    <message>
        <source>change from %1 (%2)</source>
        <translation>Wechselgeld von %1 (%2)</translation>
    </message>
</context>
<context>
    <name>EditAddressDialog</name>
    <message>
        <source>Edit Address</source>
        <translation>Adresse bearbeiten</translation>
    </message>
    <message>
        <source>&amp;Label</source>
        <translation>&amp;Bezeichnung</translation>
    </message>
    <message>
        <source>The label associated with this address book entry</source>
        <translation>Die Bezeichnung dieses Adressbucheintrags</translation>
    </message>
    <message>
        <source>&amp;Address</source>
        <translation>&amp;Adresse</translation>
    </message>
    <message>
        <source>The address associated with this address book entry. This can only be modified for sending addresses.</source>
        <translation>Die Adresse dieses Adressbucheintrags. Sie kann nur bei Zahlungsadressen geändert werden.</translation>
    </message>
    <message>
        <source>New receiving address</source>
        <translation>Neue Empfangsadresse</translation>
    </message>
    <message>
        <source>New sending address</source>
        <translation>Neue Zahlungsadresse</translation>
    </message>
    <message>
        <source>Edit receiving address</source>
        <translation>Empfangsadresse bearbeiten</translation>
    </message>
    <message>
        <source>Edit sending address</source>
        <translation>Zahlungsadresse bearbeiten</translation>
    </message>
    <message>
        <source>The entered address &quot;%1&quot; is not a valid Zelvo address.</source>
        <translation>Die eingegebene Adresse &quot;%1&quot; ist keine gültige Zelvo-Adresse.</translation>
    </message>
    <message>
        <source>The entered address &quot;%1&quot; is already in the address book.</source>
        <translation>Die eingegebene Adresse &quot;%1&quot; steht bereits im Adressbuch.</translation>
    </message>
    <message>
        <source>Could not unlock wallet.</source>
        <translation>Die Wallet konnte nicht entsperrt werden.</translation>
    </message>
    <message>
        <source>New key generation failed.</source>
        <translation>Es konnte kein neuer Schlüssel erzeugt werden.</translation>
    </message>
</context>
<context>
    <name>GUIUtil::HelpMessageBox</name>
    <message>
        <source>Zelvo-Qt</source>
        <translation>Zelvo-Qt</translation>
    </message>
    <message>
        <source>version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>Usage:</source>
        <translation>Aufruf:</translation>
    </message>
    <message>
        <source>command-line options</source>
        <translation>Kommandozeilenoptionen</translation>
    </message>
    <message>
        <source>UI options</source>
        <translation>Optionen der Oberfläche</translation>
    </message>
    <message>
        <source>Set language, for example &quot;de_DE&quot; (default: system locale)</source>
        <translation>Sprache festlegen, zum Beispiel &quot;de_DE&quot; (Standard: Systemsprache)</translation>
    </message>
    <message>
        <source>Start minimized</source>
        <translation>Minimiert starten</translation>
    </message>
    <message>
        <source>Show splash screen on startup (default: 1)</source>
        <translation>Startbildschirm anzeigen (Standard: 1)</translation>
    </message>
</context>
<context>
    <name>OptionsDialog</name>
    <message>
        <source>Options</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>&amp;Main</source>
        <translation>&amp;Allgemein</translation>
    </message>
    <message>
        <source>Optional transaction fee per kB that helps make sure your transactions are processed quickly. Most transactions are 1 kB. Fee 0.001 recommended.</source>
        <translation>Optionale Transaktionsgebühr pro kB, die hilft, dass Ihre Transaktionen schnell bearbeitet werden. Die meisten Transaktionen sind 1 kB groß. Empfohlen wird eine Gebühr von 0.001.</translation>
    </message>
    <message>
        <source>Pay transaction &amp;fee</source>
        <translation>Transaktions&amp;gebühr bezahlen</translation>
    </message>
    <message>
        <source>Reserved amount does not participate in staking and is therefore spendable at any time.</source>
        <translation>Der reservierte Betrag nimmt nicht am Staking teil und kann daher jederzeit ausgegeben werden.</translation>
    </message>
    <message>
        <source>Reserve</source>
        <translation>Reserve</translation>
    </message>
    <message>
        <source>Automatically start Zelvo after logging in to the system.</source>
        <translation>Zelvo nach der Anmeldung am System automatisch starten.</translation>
    </message>
    <message>
        <source>&amp;Start Zelvo on system login</source>
        <translation>Zelvo bei der Systemanmeldung &amp;starten</translation>
    </message>
    <message>
        <source>&amp;Network</source>
        <translation>&amp;Netzwerk</translation>
    </message>
    <message>
        <source>Automatically open the Zelvo client port on the router. This only works when your router supports UPnP and it is enabled.</source>
        <translation>Den Port des Zelvo-Programms auf dem Router automatisch öffnen. Das geht nur, wenn der Router UPnP unterstützt und es eingeschaltet ist.</translation>
    </message>
    <message>
        <source>Map port using &amp;UPnP</source>
        <translation>Port über &amp;UPnP zuordnen</translation>
    </message>
    <message>
        <source>Connect to the Zelvo network through a SOCKS proxy (e.g. when connecting through Tor).</source>
        <translation>Über einen SOCKS-Proxy mit dem Zelvo-Netzwerk verbinden (z. B. bei einer Verbindung über Tor).</translation>
    </message>
    <message>
        <source>&amp;Connect through SOCKS proxy:</source>
        <translation>Über einen SOCKS-Proxy &amp;verbinden:</translation>
    </message>
    <message>
        <source>Proxy &amp;IP:</source>
        <translation>Proxy-&amp;IP:</translation>
    </message>
    <message>
        <source>IP address of the proxy (e.g. 127.0.0.1)</source>
        <translation>IP-Adresse des Proxys (z. B. 127.0.0.1)</translation>
    </message>
    <message>
        <source>&amp;Port:</source>
        <translation>&amp;Port:</translation>
    </message>
    <message>
        <source>Port of the proxy (e.g. 9050)</source>
        <translation>Port des Proxys (z. B. 9050)</translation>
    </message>
    <message>
        <source>SOCKS &amp;Version:</source>
        <translation>SOCKS-&amp;Version:</translation>
    </message>
    <message>
        <source>SOCKS version of the proxy (e.g. 5)</source>
        <translation>SOCKS-Version des Proxys (z. B. 5)</translation>
    </message>
    <message>
        <source>&amp;Window</source>
        <translation>&amp;Fenster</translation>
    </message>
    <message>
        <source>Show only a tray icon after minimizing the window.</source>
        <translation>Nach dem Minimieren nur ein Symbol im Infobereich zeigen.</translation>
    </message>
    <message>
        <source>&amp;Minimize to the tray instead of the taskbar</source>
        <translation>In den Infobereich statt in die Taskleiste &amp;minimieren</translation>
    </message>
    <message>
        <source>Minimize instead of exit the application when the window is closed. When this option is enabled, the application will be closed only after selecting Quit in the menu.</source>
        <translation>Beim Schließen des Fensters minimieren statt beenden. Ist diese Einstellung aktiv, wird das Programm nur über „Beenden“ im Menü geschlossen.</translation>
    </message>
    <message>
        <source>M&amp;inimize on close</source>
        <translation>Beim Schließen m&amp;inimieren</translation>
    </message>
    <message>
        <source>&amp;Display</source>
        <translation>&amp;Anzeige</translation>
    </message>
    <message>
        <source>User Interface &amp;language:</source>
        <translation>&amp;Sprache der Oberfläche:</translation>
    </message>
    <message>
        <source>The user interface language can be set here. This setting will take effect after restarting Zelvo.</source>
        <translation>Hier lässt sich die Sprache der Oberfläche einstellen. Die Einstellung wirkt nach einem Neustart von Zelvo.</translation>
    </message>
    <message>
        <source>&amp;Unit to show amounts in:</source>
        <translation>&amp;Einheit der Beträge:</translation>
    </message>
    <message>
        <source>Choose the default subdivision unit to show in the interface and when sending coins.</source>
        <translation>Die Einheit, in der die Oberfläche Beträge zeigt und in der Sie Münzen senden.</translation>
    </message>
    <message>
        <source>Whether to show coin control features or not.</source>
        <translation>Ob die Münzauswahl gezeigt wird.</translation>
    </message>
    <message>
        <source>Display coin &amp;control features (experts only!)</source>
        <translation>&amp;Münzauswahl zeigen (nur für Fachleute!)</translation>
    </message>
    <message>
        <source>Whether to select the coin outputs randomly or with minimal coin age.</source>
        <translation>Ob Münzen zufällig oder mit dem geringsten Münzalter gewählt werden.</translation>
    </message>
    <message>
        <source>Minimize weight consumption (experimental)</source>
        <translation>Gewichtsverbrauch minimieren (experimentell)</translation>
    </message>
    <message>
        <source>Use black visual theme (requires restart)</source>
        <translation>Dunkles Erscheinungsbild (wirkt nach einem Neustart)</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>&amp;Apply</source>
        <translation>&amp;Übernehmen</translation>
    </message>
    <message>
        <source>default</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>This setting will take effect after restarting Zelvo.</source>
        <translation>Diese Einstellung wirkt nach einem Neustart von Zelvo.</translation>
    </message>
    <message>
        <source>The supplied proxy address is invalid.</source>
        <translation>Die angegebene Proxy-Adresse ist ungültig.</translation>
    </message>
    <message>
        <source>The supplied proxy port is invalid.</source>
        <translation>Der angegebene Proxy-Port ist ungültig.</translation>
    </message>
</context>
<context>
    <name>PaymentServer</name>
    <message>
        <source>Cannot start Zelvo: click-to-pay handler</source>
        <translation>Zelvo kann nicht gestartet werden: Klicken-zum-Bezahlen-Verarbeiter</translation>
    </message>
</context>
<context>
    <name>QRCodeDialog</name>
    <message>
        <source>QR Code Dialog</source>
        <translation>QR-Code-Dialog</translation>
    </message>
    <message>
        <source>Request Payment</source>
        <translation>Zahlung anfordern</translation>
    </message>
    <message>
        <source>Amount:</source>
        <translation>Betrag:</translation>
    </message>
    <message>
        <source>Label:</source>
        <translation>Bezeichnung:</translation>
    </message>
    <message>
        <source>Message:</source>
        <translation>Nachricht:</translation>
    </message>
    <message>
        <source>&amp;Save As...</source>
        <translation>&amp;Speichern unter...</translation>
    </message>
    <message>
        <source>Error encoding URI into QR Code.</source>
        <translation>Fehler beim Kodieren der URI als QR-Code.</translation>
    </message>
    <message>
        <source>The entered amount is invalid, please check.</source>
        <translation>Der eingegebene Betrag ist ungültig, bitte überprüfen.</translation>
    </message>
    <message>
        <source>Resulting URI too long, try to reduce the text for label / message.</source>
        <translation>Die entstehende URI ist zu lang, bitte kürzen Sie den Text der Bezeichnung / Nachricht.</translation>
    </message>
    <message>
        <source>Save QR Code</source>
        <translation>QR-Code speichern</translation>
    </message>
    <message>
        <source>PNG Images (*.png)</source>
        <translation>PNG-Bilder (*.png)</translation>
    </message>
    <message>
        <source>Error saving QR code</source>
        <translation>Fehler beim Speichern des QR-Codes</translation>
    </message>
    <message>
        <source>Could not write to file %1.</source>
        <translation>Die Datei %1 konnte nicht geschrieben werden.</translation>
    </message>
</context>
<context>
    <name>OverviewPage</name>
    <message>
        <source>Form</source>
        <translation>Formular</translation>
    </message>
    <message>
        <source>Wallet</source>
        <translation>Wallet</translation>
    </message>
    <message>
        <source>Spendable:</source>
        <translation>Verfügbar:</translation>
    </message>
    <message>
        <source>Stake:</source>
        <translation>Stake:</translation>
    </message>
    <message>
        <source>Unconfirmed:</source>
        <translation>Unbestätigt:</translation>
    </message>
    <message>
        <source>Immature:</source>
        <translation>Unreif:</translation>
    </message>
    <message>
        <source>Total:</source>
        <translation>Gesamtbetrag:</translation>
    </message>
    <message>
        <source>&lt;b&gt;Recent transactions&lt;/b&gt;</source>
        <translation>&lt;b&gt;Letzte Transaktionen&lt;/b&gt;</translation>
    </message>
    <message>
        <source>out of sync</source>
        <translation>nicht synchron</translation>
    </message>
    <message>
        <source>The displayed information may be out of date. Your wallet automatically synchronizes with the Zelvo network after a connection is established, but this process has not completed yet.</source>
        <translation>Die angezeigten Informationen sind möglicherweise nicht mehr aktuell. Ihre Wallet wird automatisch synchronisiert, nachdem eine Verbindung zum Zelvo-Netzwerk hergestellt wurde. Dieser Prozess ist jedoch noch nicht abgeschlossen.</translation>
    </message>
    <message>
        <source>Your current spendable balance</source>
        <translation>Ihr aktuell verfügbarer Kontostand</translation>
    </message>
    <message>
        <source>Total of coins that was staked, and do not yet count toward the current balance</source>
        <translation>Summe der zum Staken eingesetzten Münzen, die noch nicht zum aktuellen Kontostand zählen</translation>
    </message>
    <message>
        <source>Total of transactions that have yet to be confirmed, and do not yet count toward the current balance</source>
        <translation>Summe der Transaktionen, die noch bestätigt werden müssen und noch nicht zum aktuellen Kontostand zählen</translation>
    </message>
    <message>
        <source>Mined balance that has not yet matured</source>
        <translation>Erzeugter Betrag, der noch nicht gereift ist</translation>
    </message>
    <message>
        <source>Your current total balance</source>
        <translation>Ihr aktueller Gesamtbetrag</translation>
    </message>
</context>
<context>
    <name>RPCConsole</name>
    <message>
        <source>Zelvo - Debug window</source>
        <translation>Zelvo - Debug-Fenster</translation>
    </message>
    <message>
        <source>&amp;Information</source>
        <translation>&amp;Information</translation>
    </message>
    <message>
        <source>Zelvo Core</source>
        <translation>Zelvo Core</translation>
    </message>
    <message>
        <source>Client name</source>
        <translation>Client-Name</translation>
    </message>
    <message>
        <source>Client version</source>
        <translation>Client-Version</translation>
    </message>
    <message>
        <source>Using OpenSSL version</source>
        <translation>Verwendete OpenSSL-Version</translation>
    </message>
    <message>
        <source>Build date</source>
        <translation>Erstellungsdatum</translation>
    </message>
    <message>
        <source>Startup time</source>
        <translation>Startzeit</translation>
    </message>
    <message>
        <source>Network</source>
        <translation>Netzwerk</translation>
    </message>
    <message>
        <source>Number of connections</source>
        <translation>Anzahl der Verbindungen</translation>
    </message>
    <message>
        <source>On testnet</source>
        <translation>Im Testnetz</translation>
    </message>
    <message>
        <source>Block chain</source>
        <translation>Blockkette</translation>
    </message>
    <message>
        <source>Current number of blocks</source>
        <translation>Aktuelle Anzahl der Blöcke</translation>
    </message>
    <message>
        <source>Last block time</source>
        <translation>Zeit des letzten Blocks</translation>
    </message>
    <message>
        <source>N/A</source>
        <translation>k.A.</translation>
    </message>
    <message>
        <source>Debug log file</source>
        <translation>Debug-Protokolldatei</translation>
    </message>
    <message>
        <source>&amp;Open</source>
        <translation>&amp;Öffnen</translation>
    </message>
    <message>
        <source>Open the Zelvo debug log file from the current data directory. This can take a few seconds for large log files.</source>
        <translation>Öffnet die Zelvo-Debug-Protokolldatei aus dem aktuellen Datenverzeichnis. Bei großen Protokolldateien kann dies einige Sekunden dauern.</translation>
    </message>
    <message>
        <source>Command-line options</source>
        <translation>Kommandozeilenoptionen</translation>
    </message>
    <message>
        <source>&amp;Show</source>
        <translation>&amp;Anzeigen</translation>
    </message>
    <message>
        <source>Show the Zelvo-Qt help message to get a list with possible Zelvo command-line options.</source>
        <translation>Zeigt die Hilfe von Zelvo-Qt mit einer Liste der möglichen Kommandozeilenoptionen von Zelvo.</translation>
    </message>
    <message>
        <source>&amp;Console</source>
        <translation>&amp;Konsole</translation>
    </message>
    <message>
        <source>Clear console</source>
        <translation>Konsole leeren</translation>
    </message>
    <message>
        <source>Ctrl+L</source>
        <translation>Ctrl+L</translation>
    </message>
    <message>
        <source>&amp;Network Traffic</source>
        <translation>&amp;Netzwerkverkehr</translation>
    </message>
    <message>
        <source>&amp;Clear</source>
        <translation>&amp;Zurücksetzen</translation>
    </message>
    <message>
        <source>Totals</source>
        <translation>Summen</translation>
    </message>
    <message>
        <source>In:</source>
        <translation>Eingehend:</translation>
    </message>
    <message>
        <source>Out:</source>
        <translation>Ausgehend:</translation>
    </message>
    <message>
        <source>Welcome to the Zelvo RPC console.</source>
        <translation>Willkommen in der RPC-Konsole von Zelvo.</translation>
    </message>
    <message>
        <source>Use up and down arrows to navigate history, and &lt;b&gt;Ctrl-L&lt;/b&gt; to clear screen.</source>
        <translation>Mit den Pfeiltasten hoch und runter blättern Sie durch die Historie, mit &lt;b&gt;Strg-L&lt;/b&gt; leeren Sie die Konsole.</translation>
    </message>
    <message>
        <source>Type &lt;b&gt;help&lt;/b&gt; for an overview of available commands.</source>
        <translation>Geben Sie &lt;b&gt;help&lt;/b&gt; ein, um eine Übersicht der verfügbaren Befehle zu erhalten.</translation>
    </message>
    <message>
        <source>(parameters hidden)</source>
        <translation>(Parameter verborgen)</translation>
    </message>
    <message>
        <source>%1 B</source>
        <translation>%1 B</translation>
    </message>
    <message>
        <source>%1 KB</source>
        <translation>%1 KB</translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation>%1 MB</translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation>%1 GB</translation>
    </message>
    <message>
        <source>%1 m</source>
        <translation>%1 m</translation>
    </message>
    <message>
        <source>%1 h</source>
        <translation>%1 h</translation>
    </message>
    <message>
        <source>%1 h %2 m</source>
        <translation>%1 h %2 m</translation>
    </message>
</context>
<context>
    <name>TrafficGraphWidget</name>
    <message>
        <source>KB/s</source>
        <translation>KB/s</translation>
    </message>
</context>
<context>
    <name>SendCoinsDialog</name>
    <message>
        <source>Send Coins</source>
        <translation>Münzen senden</translation>
    </message>
    <message>
        <source>Coin Control Features</source>
        <translation>Münzauswahl</translation>
    </message>
    <message>
        <source>Inputs...</source>
        <translation>Eingaben...</translation>
    </message>
    <message>
        <source>automatically selected</source>
        <translation>automatisch ausgewählt</translation>
    </message>
    <message>
        <source>Insufficient funds!</source>
        <translation>Guthaben reicht nicht!</translation>
    </message>
    <message>
        <source>Quantity:</source>
        <translation>Anzahl:</translation>
    </message>
    <message>
        <source>Bytes:</source>
        <translation>Bytes:</translation>
    </message>
    <message>
        <source>Amount:</source>
        <translation>Betrag:</translation>
    </message>
    <message>
        <source>Priority:</source>
        <translation>Priorität:</translation>
    </message>
    <message>
        <source>Fee:</source>
        <translation>Gebühr:</translation>
    </message>
    <message>
        <source>Low Output:</source>
        <translation>Kleine Ausgabe:</translation>
    </message>
    <message>
        <source>After Fee:</source>
        <translation>Nach Gebühr:</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Wechselgeld</translation>
    </message>
    <message>
        <source>custom change address</source>
        <translation>eigene Wechselgeldadresse</translation>
    </message>
    <message>
        <source>Transaction &amp;comment: </source>
        <translation>Transaktions&amp;kommentar: </translation>
    </message>
    <message>
        <source>Enter a transaction comment  (MAX 134 bytes) (Note: this information is public)</source>
        <translation>Kommentar zur Transaktion eingeben  (HÖCHSTENS 134 Bytes) (Hinweis: diese Angabe ist öffentlich)</translation>
    </message>
    <message>
        <source>Send to multiple recipients at once</source>
        <translation>An mehrere Empfänger auf einmal senden</translation>
    </message>
    <message>
        <source>Add &amp;Recipient</source>
        <translation>&amp;Empfänger hinzufügen</translation>
    </message>
    <message>
        <source>Remove all transaction fields</source>
        <translation>Alle Transaktionsfelder leeren</translation>
    </message>
    <message>
        <source>Clear &amp;All</source>
        <translation>&amp;Alles leeren</translation>
    </message>
    <message>
        <source>Balance:</source>
        <translation>Kontostand:</translation>
    </message>
    <message>
        <source>Confirm the send action</source>
        <translation>Das Senden bestätigen</translation>
    </message>
    <message>
        <source>S&amp;end</source>
        <translation>&amp;Senden</translation>
    </message>
    <message>
        <source>Enter a Zelvo address (e.g. %1)</source>
        <translation>Zelvo-Adresse eingeben (z. B. %1)</translation>
    </message>
    <message>
        <source>Enter a transaction comment (MAX 134 bytes) (Note: This information is public)</source>
        <translation>Kommentar zur Transaktion eingeben (HÖCHSTENS 134 Bytes) (Hinweis: Diese Angabe ist öffentlich)</translation>
    </message>
    <message>
        <source>Copy quantity</source>
        <translation>Anzahl kopieren</translation>
    </message>
    <message>
        <source>Copy amount</source>
        <translation>Betrag kopieren</translation>
    </message>
    <message>
        <source>Copy fee</source>
        <translation>Gebühr kopieren</translation>
    </message>
    <message>
        <source>Copy after fee</source>
        <translation>Betrag nach Gebühr kopieren</translation>
    </message>
    <message>
        <source>Copy bytes</source>
        <translation>Bytes kopieren</translation>
    </message>
    <message>
        <source>Copy priority</source>
        <translation>Priorität kopieren</translation>
    </message>
    <message>
        <source>Copy low output</source>
        <translation>Kleine Ausgabe kopieren</translation>
    </message>
    <message>
        <source>Copy change</source>
        <translation>Wechselgeld kopieren</translation>
    </message>
    <message>
        <source>&lt;b&gt;%1&lt;/b&gt; to %2 (%3)</source>
        <translation>&lt;b&gt;%1&lt;/b&gt; an %2 (%3)</translation>
    </message>
    <message>
        <source>Confirm send coins</source>
        <translation>Senden bestätigen</translation>
    </message>
    <message>
        <source>Are you sure you want to send %1?</source>
        <translation>Wollen Sie wirklich %1 senden?</translation>
    </message>
    <message>
        <source> and </source>
        <translation> und </translation>
    </message>
    <message>
        <source>The amount to pay must be larger than 0.</source>
        <translation>Der zu zahlende Betrag muss größer als 0 sein.</translation>
    </message>
    <message>
        <source>The recipient address is not valid, please recheck.</source>
        <translation>Die Adresse des Empfängers ist ungültig, bitte prüfen Sie sie.</translation>
    </message>
    <message>
        <source>The amount exceeds your balance.</source>
        <translation>Der Betrag übersteigt Ihren Kontostand.</translation>
    </message>
    <message>
        <source>The total exceeds your balance when the %1 transaction fee is included.</source>
        <translation>Mit der Transaktionsgebühr von %1 übersteigt die Summe Ihren Kontostand.</translation>
    </message>
    <message>
        <source>Duplicate address found, can only send to each address once per send operation.</source>
        <translation>Doppelte Adresse gefunden; an jede Adresse kann je Sendevorgang nur einmal gesendet werden.</translation>
    </message>
    <message>
        <source>Error: Transaction creation failed!</source>
        <translation>Fehler: Die Transaktion konnte nicht erstellt werden!</translation>
    </message>
    <message>
        <source>Error: The transaction was rejected. This might happen if some of the coins in your wallet were already spent, such as if you used a copy of wallet.dat and coins were spent in the copy but not marked as spent here.</source>
        <translation>Fehler: Die Transaktion wurde abgelehnt. Das kann geschehen, wenn Münzen Ihrer Brieftasche schon ausgegeben wurden, etwa in einer Kopie der wallet.dat, ohne dass sie hier als ausgegeben markiert sind.</translation>
    </message>
    <message>
        <source>WARNING: Invalid Zelvo address</source>
        <translation>WARNUNG: Ungültige Zelvo-Adresse</translation>
    </message>
    <message>
        <source>(no label)</source>
        <translation>(keine Bezeichnung)</translation>
    </message>
    <message>
        <source>WARNING: unknown change address</source>
        <translation>WARNUNG: Unbekannte Wechselgeldadresse</translation>
    </message>
</context>
<context>
    <name>SendCoinsEntry</name>
    <message>
        <source>Form</source>
        <translation>Formular</translation>
    </message>
    <message>
        <source>Pay &amp;To:</source>
        <translation>&amp;Zahlen an:</translation>
    </message>
    <message>
        <source>The address to send the payment to  (e.g. Nh4GPKBzjWtgCVbBExzVySXiMKZnZovB5H)</source>
        <translation>Die Adresse, an die die Zahlung geht  (z. B. Nh4GPKBzjWtgCVbBExzVySXiMKZnZovB5H)</translation>
    </message>
    <message>
        <source>Choose address from address book</source>
        <translation>Adresse aus dem Adressbuch wählen</translation>
    </message>
    <message>
        <source>Alt+A</source>
        <translation>Alt+A</translation>
    </message>
    <message>
        <source>Paste address from clipboard</source>
        <translation>Adresse aus der Zwischenablage einfügen</translation>
    </message>
    <message>
        <source>Alt+P</source>
        <translation>Alt+P</translation>
    </message>
    <message>
        <source>Remove this recipient</source>
        <translation>Diesen Empfänger entfernen</translation>
    </message>
    <message>
        <source>&amp;Label:</source>
        <translation>&amp;Bezeichnung:</translation>
    </message>
    <message>
        <source>Enter a label for this address to add it to your address book</source>
        <translation>Bezeichnung für diese Adresse eingeben, um sie ins Adressbuch aufzunehmen</translation>
    </message>
    <message>
        <source>A&amp;mount:</source>
        <translation>Be&amp;trag:</translation>
    </message>
    <message>
        <source>Enter a Zelvo address (e.g. %1)</source>
        <translation>Zelvo-Adresse eingeben (z. B. %1)</translation>
    </message>
</context>
<context>
    <name>SignVerifyMessageDialog</name>
    <message>
        <source>Signatures - Sign / Verify a Message</source>
        <translation>Signaturen - Nachricht signieren / prüfen</translation>
    </message>
    <message>
        <source>&amp;Sign Message</source>
        <translation>Nachricht &amp;signieren</translation>
    </message>
    <message>
        <source>&amp;Verify Message</source>
        <translation>Nachricht &amp;prüfen</translation>
    </message>
    <message>
        <source>You can sign messages with your addresses to prove you own them. Be careful not to sign anything vague, as phishing attacks may try to trick you into signing your identity over to them. Only sign fully-detailed statements you agree to.</source>
        <translation>Sie können Nachrichten mit Ihren Adressen signieren, um zu beweisen, dass sie Ihnen gehören. Signieren Sie nichts Vages, denn Phishing-Angriffe versuchen womöglich, Sie zum Überschreiben Ihrer Identität zu verleiten. Signieren Sie nur vollständig ausformulierte Aussagen, denen Sie zustimmen.</translation>
    </message>
    <message>
        <source>The address to sign the message with (e.g. NMSm4XKd27bWPztn3noA4LVPMoPX9W8o2H)</source>
        <translation>Die Adresse, mit der die Nachricht signiert wird (z. B. NMSm4XKd27bWPztn3noA4LVPMoPX9W8o2H)</translation>
    </message>
    <message>
        <source>Choose an address from the address book</source>
        <translation>Eine Adresse aus dem Adressbuch wählen</translation>
    </message>
    <message>
        <source>Alt+A</source>
        <translation>Alt+A</translation>
    </message>
    <message>
        <source>Paste address from clipboard</source>
        <translation>Adresse aus der Zwischenablage einfügen</translation>
    </message>
    <message>
        <source>Alt+P</source>
        <translation>Alt+P</translation>
    </message>
    <message>
        <source>Enter the message you want to sign here</source>
        <translation>Geben Sie hier die Nachricht ein, die Sie signieren möchten</translation>
    </message>
    <message>
        <source>Copy the current signature to the system clipboard</source>
        <translation>Die Signatur in die Zwischenablage kopieren</translation>
    </message>
    <message>
        <source>Sign the message to prove you own this Zelvo address</source>
        <translation>Die Nachricht signieren, um den Besitz dieser Zelvo-Adresse zu beweisen</translation>
    </message>
    <message>
        <source>Reset all sign message fields</source>
        <translation>Alle Felder zum Signieren zurücksetzen</translation>
    </message>
    <message>
        <source>Clear &amp;All</source>
        <translation>&amp;Alles leeren</translation>
    </message>
    <message>
        <source>Enter the signing address, message (ensure you copy line breaks, spaces, tabs, etc. exactly) and signature below to verify the message. Be careful not to read more into the signature than what is in the signed message itself, to avoid being tricked by a man-in-the-middle attack.</source>
        <translation>Geben Sie unten die signierende Adresse, die Nachricht (kopieren Sie Zeilenumbrüche, Leerzeichen, Tabulatoren usw. genau) und die Signatur ein, um die Nachricht zu prüfen. Lesen Sie nicht mehr in die Signatur hinein, als in der signierten Nachricht selbst steht, damit Sie nicht von einem Man-in-the-Middle-Angriff getäuscht werden.</translation>
    </message>
    <message>
        <source>The address the message was signed with (e.g. NMSm4XKd27bWPztn3noA4LVPMoPX9W8o2H)</source>
        <translation>Die Adresse, mit der die Nachricht signiert wurde (z. B. NMSm4XKd27bWPztn3noA4LVPMoPX9W8o2H)</translation>
    </message>
    <message>
        <source>Verify the message to ensure it was signed with the specified Zelvo address</source>
        <translation>Die Nachricht prüfen, um sicherzustellen, dass sie mit der angegebenen Zelvo-Adresse signiert wurde</translation>
    </message>
    <message>
        <source>Reset all verify message fields</source>
        <translation>Alle Felder zum Prüfen zurücksetzen</translation>
    </message>
    <message>
        <source>Enter a Zelvo address (e.g. NMSm4XKd27bWPztn3noA4LVPMoPX9W8o2H)</source>
        <translation>Zelvo-Adresse eingeben (z. B. NMSm4XKd27bWPztn3noA4LVPMoPX9W8o2H)</translation>
    </message>
    <message>
        <source>Click &quot;Sign Message&quot; to generate signature</source>
        <translation>Klicken Sie auf „Nachricht signieren“, um die Signatur zu erzeugen</translation>
    </message>
    <message>
        <source>Enter Zelvo signature</source>
        <translation>Zelvo-Signatur eingeben</translation>
    </message>
    <message>
        <source>The entered address is invalid.</source>
        <translation>Die eingegebene Adresse ist ungültig.</translation>
    </message>
    <message>
        <source>Please check the address and try again.</source>
        <translation>Bitte überprüfen Sie die Adresse und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>The entered address does not refer to a key.</source>
        <translation>Die eingegebene Adresse verweist nicht auf einen Schlüssel.</translation>
    </message>
    <message>
        <source>Wallet unlock was cancelled.</source>
        <translation>Das Entsperren der Wallet wurde abgebrochen.</translation>
    </message>
    <message>
        <source>Private key for the entered address is not available.</source>
        <translation>Der private Schlüssel der eingegebenen Adresse ist nicht verfügbar.</translation>
    </message>
    <message>
        <source>Message signing failed.</source>
        <translation>Das Signieren der Nachricht ist fehlgeschlagen.</translation>
    </message>
    <message>
        <source>Message signed.</source>
        <translation>Nachricht signiert.</translation>
    </message>
    <message>
        <source>The signature could not be decoded.</source>
        <translation>Die Signatur konnte nicht dekodiert werden.</translation>
    </message>
    <message>
        <source>Please check the signature and try again.</source>
        <translation>Bitte überprüfen Sie die Signatur und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>The signature did not match the message digest.</source>
        <translation>Die Signatur entspricht nicht dem Hashwert der Nachricht.</translation>
    </message>
    <message>
        <source>Message verification failed.</source>
        <translation>Die Prüfung der Nachricht ist fehlgeschlagen.</translation>
    </message>
    <message>
        <source>Message verified.</source>
        <translation>Nachricht geprüft.</translation>
    </message>
</context>
<context>
    <name>TransactionDesc</name>
    <message numerus="yes">
        <source>, broadcast through %n node(s)</source>
        <translation>
            <numerusform>, über %n Knoten verbreitet</numerusform>
            <numerusform>, über %n Knoten verbreitet</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>matures in %n more block(s)</source>
        <translation>
            <numerusform>reift in %n weiterem Block</numerusform>
            <numerusform>reift in %n weiteren Blöcken</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Open for %n more block(s)</source>
        <translation>
            <numerusform>Offen für %n weiteren Block</numerusform>
            <numerusform>Offen für %n weitere Blöcke</numerusform>
        </translation>
    </message>
    <message>
        <source>Open until %1</source>
        <translation>Offen bis %1</translation>
    </message>
    <message>
        <source>conflicted</source>
        <translation>in Konflikt</translation>
    </message>
    <message>
        <source>%1/offline</source>
        <translation>%1/offline</translation>
    </message>
    <message>
        <source>%1/unconfirmed</source>
        <translation>%1/unbestätigt</translation>
    </message>
    <message>
        <source>%1 confirmations</source>
        <translation>%1 Bestätigungen</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>, has not been successfully broadcast yet</source>
        <translation>, wurde noch nicht erfolgreich verbreitet</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>Datum</translation>
    </message>
    <message>
        <source>Source</source>
        <translation>Quelle</translation>
    </message>
    <message>
        <source>Generated</source>
        <translation>Erzeugt</translation>
    </message>
    <message>
        <source>From</source>
        <translation>Von</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>unbekannt</translation>
    </message>
    <message>
        <source>To</source>
        <translation>An</translation>
    </message>
    <message>
        <source>own address</source>
        <translation>eigene Adresse</translation>
    </message>
    <message>
        <source>label</source>
        <translation>Bezeichnung</translation>
    </message>
    <message>
        <source>Credit</source>
        <translation>Gutschrift</translation>
    </message>
    <message>
        <source>not accepted</source>
        <translation>nicht angenommen</translation>
    </message>
    <message>
        <source>Debit</source>
        <translation>Belastung</translation>
    </message>
    <message>
        <source>Transaction fee</source>
        <translation>Transaktionsgebühr</translation>
    </message>
    <message>
        <source>Net amount</source>
        <translation>Nettobetrag</translation>
    </message>
    <message>
        <source>Transaction ID</source>
        <translation>Transaktions-ID</translation>
    </message>
    <message>
        <source>Wallet comment</source>
        <translation>Kommentar in der Wallet</translation>
    </message>
    <message>
        <source>Transaction comment</source>
        <translation>Kommentar der Transaktion</translation>
    </message>
    <message>
        <source>Message</source>
        <translation>Nachricht</translation>
    </message>
    <message>
        <source>Generated coins must mature 100 blocks before they can be spent. When you generated this block, it was broadcast to the network to be added to the block chain. If it fails to get into the chain, its state will change to &quot;not accepted&quot; and it won't be spendable. This may occasionally happen if another node generates a block within a few seconds of yours.</source>
        <translation>Erzeugte Münzen müssen 100 Blöcke reifen, bevor sie ausgegeben werden können. Als Sie diesen Block erzeugt haben, wurde er an das Netz verbreitet, um der Blockkette hinzugefügt zu werden. Gelangt er nicht in die Kette, ändert sich sein Status in &quot;nicht angenommen&quot; und er kann nicht ausgegeben werden. Das kann gelegentlich vorkommen, wenn ein anderer Knoten wenige Sekunden vor oder nach Ihnen einen Block erzeugt.</translation>
    </message>
    <message>
        <source>Debug information</source>
        <translation>Debug-Informationen</translation>
    </message>
    <message>
        <source>Transaction</source>
        <translation>Transaktion</translation>
    </message>
    <message>
        <source>Inputs</source>
        <translation>Eingaben</translation>
    </message>
    <message>
        <source>Amount</source>
        <translation>Betrag</translation>
    </message>
    <message>
        <source>true</source>
        <translation>wahr</translation>
    </message>
    <message>
        <source>false</source>
        <translation>falsch</translation>
    </message>
</context>
<context>
    <name>TransactionTableModel</name>
    <message numerus="yes">
        <source>Open for %n more block(s)</source>
        <translation>
            <numerusform>Offen für %n weiteren Block</numerusform>
            <numerusform>Offen für %n weitere Blöcke</numerusform>
        </translation>
    </message>
    <message>
        <source>Date</source>
        <translation>Datum</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Art</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Adresse</translation>
    </message>
    <message>
        <source>Amount</source>
        <translation>Betrag</translation>
    </message>
    <message>
        <source>Open until %1</source>
        <translation>Offen bis %1</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>Offline</translation>
    </message>
    <message>
        <source>Unconfirmed</source>
        <translation>Unbestätigt</translation>
    </message>
    <message>
        <source>Confirming (%1 of %2 recommended confirmations)</source>
        <translation>Wird bestätigt (%1 von %2 empfohlenen Bestätigungen)</translation>
    </message>
    <message>
        <source>Confirmed (%1 confirmations)</source>
        <translation>Bestätigt (%1 Bestätigungen)</translation>
    </message>
    <message>
        <source>Conflicted</source>
        <translation>In Konflikt</translation>
    </message>
    <message>
        <source>Immature (%1 confirmations, will be available after %2)</source>
        <translation>Unreif (%1 Bestätigungen, verfügbar nach %2)</translation>
    </message>
    <message>
        <source>This block was not received by any other nodes and will probably not be accepted!</source>
        <translation>Dieser Block wurde von keinem anderen Knoten empfangen und wird wahrscheinlich nicht angenommen!</translation>
    </message>
    <message>
        <source>Generated but not accepted</source>
        <translation>Erzeugt, aber nicht angenommen</translation>
    </message>
    <message>
        <source>Received with</source>
        <translation>Empfangen über</translation>
    </message>
    <message>
        <source>Received from</source>
        <translation>Empfangen von</translation>
    </message>
    <message>
        <source>Sent to</source>
        <translation>Überwiesen an</translation>
    </message>
    <message>
        <source>Payment to yourself</source>
        <translation>Zahlung an Sie selbst</translation>
    </message>
    <message>
        <source>Mined</source>
        <translation>Erzeugt</translation>
    </message>
    <message>
        <source>(n/a)</source>
        <translation>(k. A.)</translation>
    </message>
    <message>
        <source>Transaction status. Hover over this field to show number of confirmations.</source>
        <translation>Transaktionsstatus. Zeigen Sie mit der Maus auf dieses Feld, um die Anzahl der Bestätigungen zu sehen.</translation>
    </message>
    <message>
        <source>Date and time that the transaction was received.</source>
        <translation>Datum und Uhrzeit, zu der die Transaktion empfangen wurde.</translation>
    </message>
    <message>
        <source>Type of transaction.</source>
        <translation>Art der Transaktion.</translation>
    </message>
    <message>
        <source>Destination address of transaction.</source>
        <translation>Zieladresse der Transaktion.</translation>
    </message>
    <message>
        <source>Amount removed from or added to balance.</source>
        <translation>Betrag, der dem Kontostand abgezogen oder gutgeschrieben wurde.</translation>
    </message>
</context>
<context>
    <name>TransactionDescDialog</name>
    <message>
        <source>Transaction details</source>
        <translation>Transaktionsdetails</translation>
    </message>
    <message>
        <source>This pane shows a detailed description of the transaction</source>
        <translation>Dieser Bereich zeigt eine ausführliche Beschreibung der Transaktion an</translation>
    </message>
</context>
<context>
    <name>TransactionView</name>
    <message>
        <source>Export Transaction Data</source>
        <translation>Transaktionen exportieren</translation>
    </message>
    <message>
        <source>Comma separated file (*.csv)</source>
        <translation>Kommagetrennte Datei (*.csv)</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Alle</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>Heute</translation>
    </message>
    <message>
        <source>This week</source>
        <translation>Diese Woche</translation>
    </message>
    <message>
        <source>This month</source>
        <translation>Dieser Monat</translation>
    </message>
    <message>
        <source>Last month</source>
        <translation>Letzter Monat</translation>
    </message>
    <message>
        <source>This year</source>
        <translation>Dieses Jahr</translation>
    </message>
    <message>
        <source>Range...</source>
        <translation>Zeitraum...</translation>
    </message>
    <message>
        <source>Received with</source>
        <translation>Empfangen über</translation>
    </message>
    <message>
        <source>Sent to</source>
        <translation>Überwiesen an</translation>
    </message>
    <message>
        <source>To yourself</source>
        <translation>Eigenüberweisung</translation>
    </message>
    <message>
        <source>Mined</source>
        <translation>Erzeugt</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>Andere</translation>
    </message>
    <message>
        <source>Enter address or label to search</source>
        <translation>Zu suchende Adresse oder Bezeichnung eingeben</translation>
    </message>
    <message>
        <source>Min amount</source>
        <translation>Minimaler Betrag</translation>
    </message>
    <message>
        <source>Copy address</source>
        <translation>Adresse kopieren</translation>
    </message>
    <message>
        <source>Copy label</source>
        <translation>Bezeichnung kopieren</translation>
    </message>
    <message>
        <source>Copy amount</source>
        <translation>Betrag kopieren</translation>
    </message>
    <message>
        <source>Copy transaction ID</source>
        <translation>Transaktions-ID kopieren</translation>
    </message>
    <message>
        <source>Edit label</source>
        <translation>Bezeichnung bearbeiten</translation>
    </message>
    <message>
        <source>Show transaction details</source>
        <translation>Transaktionsdetails anzeigen</translation>
    </message>
    <message>
        <source>Range:</source>
        <translation>Zeitraum:</translation>
    </message>
    <message>
        <source>to</source>
        <translation>bis</translation>
    </message>
    <message>
        <source>Confirmed</source>
        <translation>Bestätigt</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>Datum</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Typ</translation>
    </message>
    <message>
        <source>Label</source>
        <translation>Bezeichnung</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Adresse</translation>
    </message>
    <message>
        <source>Amount</source>
        <translation>Betrag</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>Error exporting</source>
        <translation>Fehler beim Exportieren</translation>
    </message>
    <message>
        <source>Could not write to file %1.</source>
        <translation>Die Datei %1 konnte nicht geschrieben werden.</translation>
    </message>
</context>
<context>
    <name>VexalonGUI</name>
    <message>
        <source>A fatal error occurred. Zelvo can no longer continue safely and will quit.</source>
        <translation>Ein schwerer Fehler ist aufgetreten. Zelvo kann nicht mehr sicher weiterlaufen und wird beendet.</translation>
    </message>
    <message numerus="yes">
        <source>%n active connection(s) to Zelvo network</source>
        <translation>
            <numerusform>%n aktive Verbindung zum Zelvo-Netz</numerusform>
            <numerusform>%n aktive Verbindungen zum Zelvo-Netz</numerusform>
        </translation>
    </message>
    <message>
        <source>Processed %1 blocks of transaction history.</source>
        <translation>%1 Blöcke des Transaktionsverlaufs verarbeitet.</translation>
    </message>
    <message>
        <source>Up to date</source>
        <translation>Auf dem neuesten Stand</translation>
    </message>
    <message numerus="yes">
        <source>%n hour(s)</source>
        <translation>
            <numerusform>%n Stunde</numerusform>
            <numerusform>%n Stunden</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n day(s)</source>
        <translation>
            <numerusform>%n Tag</numerusform>
            <numerusform>%n Tage</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n week(s)</source>
        <translation>
            <numerusform>%n Woche</numerusform>
            <numerusform>%n Wochen</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n year(s)</source>
        <translation>
            <numerusform>%n Jahr</numerusform>
            <numerusform>%n Jahre</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 and %2</source>
        <translation>%1 und %2</translation>
    </message>
    <message>
        <source>Importing blocks...</source>
        <translation>Blöcke werden importiert...</translation>
    </message>
    <message>
        <source>Synchronizing with network...</source>
        <translation>Synchronisierung mit dem Netz...</translation>
    </message>
    <message>
        <source>%1 behind</source>
        <translation>%1 im Rückstand</translation>
    </message>
    <message>
        <source>Catching up...</source>
        <translation>Hole auf...</translation>
    </message>
    <message>
        <source>Last received block was generated %1 ago.</source>
        <translation>Der zuletzt empfangene Block wurde vor %1 erzeugt.</translation>
    </message>
    <message>
        <source>Transactions after this will not yet be visible.</source>
        <translation>Spätere Transaktionen sind noch nicht sichtbar.</translation>
    </message>
    <message>
        <source>Wallet is &lt;b&gt;not encrypted&lt;/b&gt;</source>
        <translation>Wallet ist &lt;b&gt;nicht verschlüsselt&lt;/b&gt;</translation>
    </message>
    <message>
        <source>Wallet is &lt;b&gt;encrypted&lt;/b&gt; and currently &lt;b&gt;unlocked&lt;/b&gt;</source>
        <translation>Wallet ist &lt;b&gt;verschlüsselt&lt;/b&gt; und zurzeit &lt;b&gt;entsperrt&lt;/b&gt;</translation>
    </message>
    <message>
        <source>Wallet is &lt;b&gt;encrypted&lt;/b&gt; and currently &lt;b&gt;locked&lt;/b&gt;</source>
        <translation>Wallet ist &lt;b&gt;verschlüsselt&lt;/b&gt; und zurzeit &lt;b&gt;gesperrt&lt;/b&gt;</translation>
    </message>
    <message numerus="yes">
        <source>%n second(s)</source>
        <translation>
            <numerusform>%n Sekunde</numerusform>
            <numerusform>%n Sekunden</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n minute(s)</source>
        <translation>
            <numerusform>%n Minute</numerusform>
            <numerusform>%n Minuten</numerusform>
        </translation>
    </message>
    <message>
        <source>Staking.&lt;br&gt;Your weight is %1&lt;br&gt;Network weight is %2&lt;br&gt;Expected time to earn reward is %3</source>
        <translation>Staking läuft.&lt;br&gt;Ihr Gewicht ist %1&lt;br&gt;Gewicht des Netzes ist %2&lt;br&gt;Erwartete Zeit bis zur Belohnung: %3</translation>
    </message>
    <message>
        <source>Not staking because wallet is locked</source>
        <translation>Kein Staking, weil die Wallet gesperrt ist</translation>
    </message>
    <message>
        <source>Not staking because wallet is offline</source>
        <translation>Kein Staking, weil die Wallet offline ist</translation>
    </message>
    <message>
        <source>Not staking because wallet is syncing</source>
        <translation>Kein Staking, weil die Wallet synchronisiert</translation>
    </message>
    <message>
        <source>Not staking because you don&apos;t have mature coins</source>
        <translation>Kein Staking, weil Sie keine gereiften Münzen haben</translation>
    </message>
    <message>
        <source>Not staking</source>
        <translation>Kein Staking</translation>
    </message>
    <message>
        <source>Vastrel Zelvo</source>
        <translation>Vastrel Zelvo</translation>
    </message>
    <message>
        <source>Wallet</source>
        <translation>Wallet</translation>
    </message>
    <message>
        <source>&amp;Dashboard</source>
        <translation>&amp;Übersicht</translation>
    </message>
    <message>
        <source>Show general overview of wallet</source>
        <translation>Allgemeine Übersicht der Wallet anzeigen</translation>
    </message>
    <message>
        <source>&amp;Receive</source>
        <translation>&amp;Empfangen</translation>
    </message>
    <message>
        <source>Show the list of addresses for receiving payments</source>
        <translation>Die Liste der Adressen für den Empfang von Zahlungen anzeigen</translation>
    </message>
    <message>
        <source>&amp;Send</source>
        <translation>&amp;Senden</translation>
    </message>
    <message>
        <source>Send coins to a Zelvo address</source>
        <translation>Münzen an eine Zelvo-Adresse senden</translation>
    </message>
    <message>
        <source>&amp;Transactions</source>
        <translation>&amp;Transaktionen</translation>
    </message>
    <message>
        <source>Browse transaction history</source>
        <translation>Den Transaktionsverlauf durchsehen</translation>
    </message>
    <message>
        <source>&amp;Address Book</source>
        <translation>&amp;Adressbuch</translation>
    </message>
    <message>
        <source>Edit the list of stored addresses and labels</source>
        <translation>Die Liste der gespeicherten Adressen und Bezeichnungen bearbeiten</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>Quit application</source>
        <translation>Die Anwendung beenden</translation>
    </message>
    <message>
        <source>&amp;About Vastrel Zelvo</source>
        <translation>&amp;Über Vastrel Zelvo</translation>
    </message>
    <message>
        <source>Show information about Zelvo</source>
        <translation>Informationen über Zelvo anzeigen</translation>
    </message>
    <message>
        <source>About &amp;Qt</source>
        <translation>Über &amp;Qt</translation>
    </message>
    <message>
        <source>Show information about Qt</source>
        <translation>Informationen über Qt anzeigen</translation>
    </message>
    <message>
        <source>&amp;Options...</source>
        <translation>&amp;Einstellungen...</translation>
    </message>
    <message>
        <source>Modify configuration options for Zelvo</source>
        <translation>Die Einstellungen von Zelvo ändern</translation>
    </message>
    <message>
        <source>&amp;Show / Hide</source>
        <translation>&amp;Anzeigen / Verbergen</translation>
    </message>
    <message>
        <source>&amp;Encrypt Wallet...</source>
        <translation>Wallet &amp;verschlüsseln...</translation>
    </message>
    <message>
        <source>Encrypt or decrypt wallet</source>
        <translation>Die Wallet ver- oder entschlüsseln</translation>
    </message>
    <message>
        <source>&amp;Backup Wallet...</source>
        <translation>Wallet &amp;sichern...</translation>
    </message>
    <message>
        <source>Backup wallet to another location</source>
        <translation>Eine Sicherungskopie der Wallet an einem anderen Ort anlegen</translation>
    </message>
    <message>
        <source>&amp;Change Passphrase...</source>
        <translation>Passphrase &amp;ändern...</translation>
    </message>
    <message>
        <source>Change the passphrase used for wallet encryption</source>
        <translation>Die Passphrase der Wallet-Verschlüsselung ändern</translation>
    </message>
    <message>
        <source>&amp;Unlock Wallet...</source>
        <translation>Wallet &amp;entsperren...</translation>
    </message>
    <message>
        <source>Unlock wallet</source>
        <translation>Wallet entsperren</translation>
    </message>
    <message>
        <source>&amp;Lock Wallet</source>
        <translation>Wallet &amp;sperren</translation>
    </message>
    <message>
        <source>Lock wallet</source>
        <translation>Wallet sperren</translation>
    </message>
    <message>
        <source>Sign &amp;message...</source>
        <translation>Nachricht &amp;signieren...</translation>
    </message>
    <message>
        <source>&amp;Verify message...</source>
        <translation>Nachricht &amp;prüfen...</translation>
    </message>
    <message>
        <source>&amp;Export...</source>
        <translation>&amp;Exportieren...</translation>
    </message>
    <message>
        <source>Export the data in the current tab to a file</source>
        <translation>Die Daten der aktuellen Ansicht in eine Datei exportieren</translation>
    </message>
    <message>
        <source>&amp;Debug window</source>
        <translation>&amp;Debug-Fenster</translation>
    </message>
    <message>
        <source>Open debugging and diagnostic console</source>
        <translation>Die Debug- und Diagnosekonsole öffnen</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Settings</source>
        <translation>&amp;Einstellungen</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>Tabs toolbar</source>
        <translation>Seitenleiste</translation>
    </message>
    <message>
        <source>Zelvo client</source>
        <translation>Zelvo-Client</translation>
    </message>
    <message>
        <source>URI handling</source>
        <translation>URI-Verarbeitung</translation>
    </message>
    <message>
        <source>URI can not be parsed! This can be caused by an invalid Zelvo address or malformed URI parameters.</source>
        <translation>Der URI kann nicht gelesen werden! Das kann an einer ungültigen Zelvo-Adresse oder an fehlerhaften URI-Parametern liegen.</translation>
    </message>
    <message>
        <source>Zelvo</source>
        <translation>Zelvo</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Hinweis</translation>
    </message>
    <message>
        <source>This transaction is over the size limit. You can still send it for a fee of %1, which goes to the nodes that process your transaction and helps to support the network. Do you want to pay the fee?</source>
        <translation>Diese Transaktion überschreitet die Größengrenze. Sie können sie trotzdem gegen eine Gebühr von %1 senden, die an die Knoten geht, die Ihre Transaktion verarbeiten, und so das Netz unterstützt. Möchten Sie die Gebühr bezahlen?</translation>
    </message>
    <message>
        <source>Confirm transaction fee</source>
        <translation>Transaktionsgebühr bestätigen</translation>
    </message>
    <message>
        <source>Sent transaction</source>
        <translation>Gesendete Transaktion</translation>
    </message>
    <message>
        <source>Incoming transaction</source>
        <translation>Eingehende Transaktion</translation>
    </message>
    <message>
        <source>Date: %1
Amount: %2
Type: %3
Address: %4
</source>
        <translation>Datum: %1
Betrag: %2
Typ: %3
Adresse: %4
</translation>
    </message>
    <message>
        <source>Backup Wallet</source>
        <translation>Wallet sichern</translation>
    </message>
    <message>
        <source>Wallet Data (*.dat)</source>
        <translation>Wallet-Daten (*.dat)</translation>
    </message>
    <message>
        <source>Backup Failed</source>
        <translation>Sicherung fehlgeschlagen</translation>
    </message>
    <message>
        <source>There was an error trying to save the wallet data to the new location.</source>
        <translation>Beim Speichern der Wallet-Daten am neuen Ort ist ein Fehler aufgetreten.</translation>
    </message>
</context>
<context>
    <name>VexalonUnits</name>
    <message>
        <source>Zelvo</source>
        <translation>Zelvo</translation>
    </message>
    <message>
        <source>Milli-Zelvo (1 / 1,000)</source>
        <translation>Milli-Zelvo (1 / 1.000)</translation>
    </message>
    <message>
        <source>Micro-Zelvo (1 / 1,000,000)</source>
        <translation>Mikro-Zelvo (1 / 1.000.000)</translation>
    </message>
</context>
<context>
    <name>WalletModel</name>
    <message>
        <source>Sending...</source>
        <translation>Wird gesendet...</translation>
    </message>
</context>
<context>
    <name>vexalon-core</name>
    <message>
        <source>Options:</source>
        <translation>Optionen:</translation>
    </message>
    <message>
        <source>This help message</source>
        <translation>Diese Hilfe</translation>
    </message>
    <message>
        <source>Specify configuration file (default: Zelvo.conf)</source>
        <translation>Konfigurationsdatei festlegen (Standard: Zelvo.conf)</translation>
    </message>
    <message>
        <source>Specify pid file (default: zelvod.pid)</source>
        <translation>PID-Datei festlegen (Standard: zelvod.pid)</translation>
    </message>
    <message>
        <source>Use &lt;dir&gt; as the data directory</source>
        <translation>&lt;dir&gt; als Datenverzeichnis verwenden</translation>
    </message>
    <message>
        <source>Specify wallet file (within data directory)</source>
        <translation>Wallet-Datei festlegen (im Datenverzeichnis)</translation>
    </message>
    <message>
        <source>Set database cache size in megabytes (default: 25)</source>
        <translation>Größe des Datenbank-Caches in Megabyte (Standard: 25)</translation>
    </message>
    <message>
        <source>Set database disk log size in megabytes (default: 100)</source>
        <translation>Größe des Datenbank-Logs auf der Festplatte in Megabyte (Standard: 100)</translation>
    </message>
    <message>
        <source>Specify connection timeout in milliseconds (default: 5000)</source>
        <translation>Zeitlimit für Verbindungen in Millisekunden (Standard: 5000)</translation>
    </message>
    <message>
        <source>Reach peers through the SOCKS proxy at &lt;ip:port&gt;</source>
        <translation>Gegenstellen über den SOCKS-Proxy unter &lt;ip:port&gt; erreichen</translation>
    </message>
    <message>
        <source>Select the version of socks proxy to use (4-5, default: 5)</source>
        <translation>Version des SOCKS-Proxys wählen (4-5, Standard: 5)</translation>
    </message>
    <message>
        <source>Use proxy to reach tor hidden services (default: same as -proxy)</source>
        <translation>Proxy für versteckte Tor-Dienste verwenden (Standard: wie -proxy)</translation>
    </message>
    <message>
        <source>Resolve host names given to -addnode, -seednode and -connect</source>
        <translation>Rechnernamen bei -addnode, -seednode und -connect auflösen</translation>
    </message>
    <message>
        <source>Listen for connections on &lt;port&gt; (default: 5556 or testnet: 15556)</source>
        <translation>Verbindungen auf &lt;port&gt; annehmen (Standard: 5556, Testnetz: 15556)</translation>
    </message>
    <message>
        <source>Maintain at most &lt;n&gt; connections to peers (default: 125)</source>
        <translation>Höchstens &lt;n&gt; Verbindungen zu Gegenstellen halten (Standard: 125)</translation>
    </message>
    <message>
        <source>Add a peer to connect to and keep connected</source>
        <translation>Gegenstelle hinzufügen, mit der eine Verbindung gehalten wird</translation>
    </message>
    <message>
        <source>Connect to the given peer only (may be given more than once)</source>
        <translation>Nur mit der angegebenen Gegenstelle verbinden (mehrfach angebbar)</translation>
    </message>
    <message>
        <source>Connect to a peer once to learn addresses, then disconnect</source>
        <translation>Einmal mit einer Gegenstelle verbinden, um Adressen zu erfahren, dann trennen</translation>
    </message>
    <message>
        <source>Announce &lt;ip&gt; as your own public address</source>
        <translation>&lt;ip&gt; als eigene öffentliche Adresse bekanntgeben</translation>
    </message>
    <message>
        <source>Only connect to nodes in network &lt;net&gt; (IPv4, IPv6 or Tor)</source>
        <translation>Nur mit Knoten im Netz &lt;net&gt; verbinden (IPv4, IPv6 oder Tor)</translation>
    </message>
    <message>
        <source>Discover own IP address (default: 1 when listening and no -externalip)</source>
        <translation>Eigene IP-Adresse ermitteln (Standard: 1, wenn empfangsbereit und ohne -externalip)</translation>
    </message>
    <message>
        <source>Accept connections from outside (default: 1 if no -proxy or -connect)</source>
        <translation>Verbindungen von außen annehmen (Standard: 1 ohne -proxy oder -connect)</translation>
    </message>
    <message>
        <source>Bind to given address. Use [host]:port notation for IPv6</source>
        <translation>An die angegebene Adresse binden. Für IPv6 die Schreibweise [Host]:Port verwenden</translation>
    </message>
    <message>
        <source>Query for peer addresses via DNS lookup, if low on addresses (default: 1 unless -connect)</source>
        <translation>Bei wenigen Adressen Gegenstellen per DNS abfragen (Standard: 1 außer bei -connect)</translation>
    </message>
    <message>
        <source>Always query for peer addresses via DNS lookup (default: 0)</source>
        <translation>Gegenstellen immer per DNS abfragen (Standard: 0)</translation>
    </message>
    <message>
        <source>Sync time with other nodes. Disable if time on your system is precise e.g. syncing with NTP (default: 1)</source>
        <translation>Zeit mit anderen Knoten abgleichen. Abschalten, wenn die Systemzeit genau ist, z. B. über NTP (Standard: 1)</translation>
    </message>
    <message>
        <source>Sync checkpoints policy (default: strict)</source>
        <translation>Richtlinie für synchronisierte Prüfpunkte (Standard: strict)</translation>
    </message>
    <message>
        <source>Threshold for disconnecting misbehaving peers (default: 100)</source>
        <translation>Schwelle zum Trennen von Gegenstellen, die sich falsch verhalten (Standard: 100)</translation>
    </message>
    <message>
        <source>Number of seconds to keep misbehaving peers from reconnecting (default: 86400)</source>
        <translation>Sekunden, für die sich falsch verhaltende Gegenstellen gesperrt bleiben (Standard: 86400)</translation>
    </message>
    <message>
        <source>Maximum per-connection receive buffer, &lt;n&gt;*1000 bytes (default: 5000)</source>
        <translation>Höchster Empfangspuffer je Verbindung, &lt;n&gt;*1000 Byte (Standard: 5000)</translation>
    </message>
    <message>
        <source>Maximum per-connection send buffer, &lt;n&gt;*1000 bytes (default: 1000)</source>
        <translation>Höchster Sendepuffer je Verbindung, &lt;n&gt;*1000 Byte (Standard: 1000)</translation>
    </message>
    <message>
        <source>Use UPnP to map the listening port (default: 1 when listening)</source>
        <translation>Empfangsport per UPnP weiterleiten (Standard: 1, wenn empfangsbereit)</translation>
    </message>
    <message>
        <source>Fee per KB to add to transactions you send</source>
        <translation>Gebühr je KB für gesendete Transaktionen</translation>
    </message>
    <message>
        <source>When creating transactions, ignore inputs with value less than this (default: 0.01)</source>
        <translation>Beim Erstellen von Transaktionen Eingänge unter diesem Wert übergehen (Standard: 0.01)</translation>
    </message>
    <message>
        <source>Accept JSON-RPC commands</source>
        <translation>JSON-RPC-Befehle annehmen</translation>
    </message>
    <message>
        <source>Run on the test network</source>
        <translation>Im Testnetz laufen</translation>
    </message>
    <message>
        <source>Output debugging information (default: 0, supplying &lt;category&gt; is optional)</source>
        <translation>Debug-Informationen ausgeben (Standard: 0, &lt;category&gt; ist optional)</translation>
    </message>
    <message>
        <source>If &lt;category&gt; is not supplied, output all debugging information.</source>
        <translation>Ohne &lt;category&gt; werden alle Debug-Informationen ausgegeben.</translation>
    </message>
    <message>
        <source>&lt;category&gt; can be:</source>
        <translation>&lt;category&gt; kann sein:</translation>
    </message>
    <message>
        <source>Begin each debug log line with its time</source>
        <translation>Jede Zeile des Debug-Logs mit ihrer Zeit beginnen</translation>
    </message>
    <message>
        <source>Shrink debug.log file on client startup (default: 1 when no -debug)</source>
        <translation>debug.log beim Start verkleinern (Standard: 1 ohne -debug)</translation>
    </message>
    <message>
        <source>Write debug output to the console in place of debug.log</source>
        <translation>Debug-Ausgabe auf die Konsole statt in debug.log schreiben</translation>
    </message>
    <message>
        <source>User name for JSON-RPC connections</source>
        <translation>Benutzername für JSON-RPC-Verbindungen</translation>
    </message>
    <message>
        <source>Password for JSON-RPC connections</source>
        <translation>Passwort für JSON-RPC-Verbindungen</translation>
    </message>
    <message>
        <source>Listen for JSON-RPC connections on &lt;port&gt; (default: 6666 or testnet: 16666)</source>
        <translation>JSON-RPC-Verbindungen auf &lt;port&gt; annehmen (Standard: 6666, Testnetz: 16666)</translation>
    </message>
    <message>
        <source>Accept JSON-RPC connections from &lt;ip&gt; too</source>
        <translation>JSON-RPC-Verbindungen auch von &lt;ip&gt; annehmen</translation>
    </message>
    <message>
        <source>Set the number of threads to service RPC calls (default: 4)</source>
        <translation>Anzahl der Threads für RPC-Aufrufe (Standard: 4)</translation>
    </message>
    <message>
        <source>Execute command when the best block changes (%s in cmd is replaced by block hash)</source>
        <translation>Befehl ausführen, wenn sich der beste Block ändert (%s in cmd wird durch den Block-Hash ersetzt)</translation>
    </message>
    <message>
        <source>Execute command when a wallet transaction changes (%s in cmd is replaced by TxID)</source>
        <translation>Befehl ausführen, wenn sich eine Wallet-Transaktion ändert (%s in cmd wird durch die TxID ersetzt)</translation>
    </message>
    <message>
        <source>Require a confirmations for change (default: 0)</source>
        <translation>Bestätigungen für Wechselgeld verlangen (Standard: 0)</translation>
    </message>
    <message>
        <source>Minimize weight consumption (experimental) (default: 0)</source>
        <translation>Verbrauch an Gewicht gering halten (experimentell) (Standard: 0)</translation>
    </message>
    <message>
        <source>Execute command when a relevant alert is received (%s in cmd is replaced by message)</source>
        <translation>Befehl ausführen, wenn eine wichtige Warnung eintrifft (%s in cmd wird durch die Nachricht ersetzt)</translation>
    </message>
    <message>
        <source>Upgrade the wallet file to the latest format</source>
        <translation>Wallet-Datei auf das neueste Format bringen</translation>
    </message>
    <message>
        <source>Set key pool size to &lt;n&gt; (default: 100)</source>
        <translation>Größe des Schlüsselvorrats auf &lt;n&gt; setzen (Standard: 100)</translation>
    </message>
    <message>
        <source>Scan the block chain again for missing wallet transactions</source>
        <translation>Blockkette erneut nach fehlenden Wallet-Transaktionen durchsuchen</translation>
    </message>
    <message>
        <source>Try to recover the private keys of a damaged wallet.dat</source>
        <translation>Versuchen, die privaten Schlüssel einer beschädigten wallet.dat zu retten</translation>
    </message>
    <message>
        <source>How many blocks to check at startup (default: 500, 0 = all)</source>
        <translation>Wie viele Blöcke beim Start geprüft werden (Standard: 500, 0 = alle)</translation>
    </message>
    <message>
        <source>How thorough the block verification is (0-6, default: 1)</source>
        <translation>Wie gründlich Blöcke geprüft werden (0-6, Standard: 1)</translation>
    </message>
    <message>
        <source>Imports blocks from external blk000?.dat file</source>
        <translation>Importiert Blöcke aus einer externen Datei blk000?.dat</translation>
    </message>
    <message>
        <source>Keep at most &lt;n&gt; unconnectable blocks in memory (default: %u)</source>
        <translation>Höchstens &lt;n&gt; nicht anschließbare Blöcke im Speicher halten (Standard: %u)</translation>
    </message>
    <message>
        <source>Block creation options:</source>
        <translation>Optionen zur Blockerzeugung:</translation>
    </message>
    <message>
        <source>Set minimum block size in bytes (default: 0)</source>
        <translation>Kleinste Blockgröße in Byte (Standard: 0)</translation>
    </message>
    <message>
        <source>Set maximum block size in bytes (default: 250000)</source>
        <translation>Größte Blockgröße in Byte (Standard: 250000)</translation>
    </message>
    <message>
        <source>Set maximum size of high-priority/low-fee transactions in bytes (default: 27000)</source>
        <translation>Größter Anteil an Transaktionen mit hoher Priorität/niedriger Gebühr in Byte (Standard: 27000)</translation>
    </message>
    <message>
        <source>SSL options: (see the Vexalon Wiki for SSL setup instructions)</source>
        <translation>SSL-Optionen: (Anleitung zur Einrichtung im Vexalon-Wiki)</translation>
    </message>
    <message>
        <source>Serve JSON-RPC connections over TLS (https)</source>
        <translation>JSON-RPC-Verbindungen über TLS (https) bedienen</translation>
    </message>
    <message>
        <source>Server certificate file (default: server.cert)</source>
        <translation>Zertifikatsdatei des Servers (Standard: server.cert)</translation>
    </message>
    <message>
        <source>Server private key (default: server.pem)</source>
        <translation>Privater Schlüssel des Servers (Standard: server.pem)</translation>
    </message>
    <message>
        <source>Acceptable ciphers (default: TLSv1.2+HIGH:TLSv1+HIGH:!SSLv2:!aNULL:!eNULL:!3DES:@STRENGTH)</source>
        <translation>Zulässige Verschlüsselungen (Standard: TLSv1.2+HIGH:TLSv1+HIGH:!SSLv2:!aNULL:!eNULL:!3DES:@STRENGTH)</translation>
    </message>
</context>
</TS>
