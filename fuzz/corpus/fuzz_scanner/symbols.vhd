\Bus\ \bus\ \\ \\\\ *** <=> != == => := <> >= ** /= & | [ ] ; , . -- x pragma
--	Synopsys translate_off
-- pragmatic
--