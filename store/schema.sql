-- The memo store: three tables. Keys are 32-bit signed integers; text is UTF-8.
-- Descriptions sort without regard to ASCII letter case; titles sort as stored
-- (the new memo dialog stores them in upper case).

CREATE TABLE IF NOT EXISTS Settori (
  Id_Settore   INTEGER NOT NULL PRIMARY KEY,
  Descrizione  VARCHAR(40) COLLATE NOCASE
);

CREATE TABLE IF NOT EXISTS Argomenti (
  Id_Settore   INTEGER NOT NULL,
  Id_Argomento INTEGER NOT NULL PRIMARY KEY,
  Descrizione  VARCHAR(100) COLLATE NOCASE
);
CREATE INDEX IF NOT EXISTS Argomenti_Settore ON Argomenti (Id_Settore, Descrizione);

CREATE TABLE IF NOT EXISTS Data_Memo (
  Id_Settore     INTEGER NOT NULL,
  Id_Argomento   INTEGER NOT NULL,
  Titolo         VARCHAR(100) NOT NULL,
  Data_Argomento TEXT
);
-- A second memo with a title its topic already holds could never be reached:
-- every statement finds a memo by this triple.
CREATE UNIQUE INDEX IF NOT EXISTS Data_Memo_Triple ON Data_Memo (Id_Settore, Id_Argomento, Titolo);
