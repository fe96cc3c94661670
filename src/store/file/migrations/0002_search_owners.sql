-- The search index also holds each message's logins, one word each, so that a user's search
-- meets only the user's own messages in it.
DROP TRIGGER IF EXISTS "TgBuscaTBMsgInsert";
DROP TRIGGER IF EXISTS "TgBuscaTBMsgDelete";
DROP TRIGGER IF EXISTS "TgBuscaTBMsgUpdate";
DROP TABLE IF EXISTS "TBMsgBusca";
CREATE VIEW IF NOT EXISTS "TBMsgBuscaConteudo" AS SELECT "ID", "ASSUNTO", "MSG", 'd' || hex("TBMsg"."Usuario") || ' d' || hex("TBMsg"."PARA") AS "Donos" FROM "TBMsg";
CREATE VIRTUAL TABLE IF NOT EXISTS "TBMsgBusca" USING fts5("ASSUNTO", "MSG", "Donos", content='TBMsgBuscaConteudo', content_rowid='ID', tokenize="unicode61 remove_diacritics 2 categories 'L* N* Co M*'", prefix='2 3');
CREATE TRIGGER IF NOT EXISTS "TgBuscaTBMsgInsert" AFTER INSERT ON "TBMsg" BEGIN INSERT INTO "TBMsgBusca" (rowid, "ASSUNTO", "MSG", "Donos") VALUES (NEW."ID", NEW."ASSUNTO", NEW."MSG", 'd' || hex(NEW."Usuario") || ' d' || hex(NEW."PARA")); END;
CREATE TRIGGER IF NOT EXISTS "TgBuscaTBMsgDelete" AFTER DELETE ON "TBMsg" BEGIN INSERT INTO "TBMsgBusca" ("TBMsgBusca", rowid, "ASSUNTO", "MSG", "Donos") VALUES ('delete', OLD."ID", OLD."ASSUNTO", OLD."MSG", 'd' || hex(OLD."Usuario") || ' d' || hex(OLD."PARA")); END;
CREATE TRIGGER IF NOT EXISTS "TgBuscaTBMsgUpdate" AFTER UPDATE OF "ID", "ASSUNTO", "MSG", "Usuario", "PARA" ON "TBMsg" BEGIN INSERT INTO "TBMsgBusca" ("TBMsgBusca", rowid, "ASSUNTO", "MSG", "Donos") VALUES ('delete', OLD."ID", OLD."ASSUNTO", OLD."MSG", 'd' || hex(OLD."Usuario") || ' d' || hex(OLD."PARA")); INSERT INTO "TBMsgBusca" (rowid, "ASSUNTO", "MSG", "Donos") VALUES (NEW."ID", NEW."ASSUNTO", NEW."MSG", 'd' || hex(NEW."Usuario") || ' d' || hex(NEW."PARA")); END;
INSERT INTO "TBMsgBusca" ("TBMsgBusca") VALUES ('rebuild');
